// In and out instructions, for a process that holds the I/O privilege (root, or CAP_SYS_RAWIO).
// The sandboxed build links direct_io_sandbox.cpp instead: it never has the privilege.
#pragma once

#include <cstdint>

// Asks for the I/O privilege: ioperm for the ports below 400 hex, iopl(3) for the rest. Returns
// the first port not covered: 0 without the privilege, 0x400 when only ioperm was granted.
std::uint32_t grantDirectAccess();
void releaseDirectAccess();

// The unused descriptor keeps the shape of every other access method.
bool directRead(int unused, std::uint16_t port, std::uint8_t &value);
bool directWrite(int unused, std::uint16_t port, std::uint8_t value);
