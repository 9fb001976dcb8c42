// The sandboxed library runs on the machine that builds, whose real ports it must never touch:
// it has no in or out instruction and never asks for the privilege.
#include "direct_io.h"

std::uint32_t grantDirectAccess() {
    return 0;
}

void releaseDirectAccess() {}

bool directRead(int, std::uint16_t, std::uint8_t &) {
    return false;
}

bool directWrite(int, std::uint16_t, std::uint8_t) {
    return false;
}
