#include "hardware.h"

#include <fcntl.h>
#include <sys/io.h>
#include <sys/ioctl.h>

namespace {

constexpr unsigned long iopermPorts = 0x400; // what the kernel's I/O bitmap covers
constexpr std::uint32_t allPorts = 0x10000;

} // namespace

std::uint32_t grantDirectAccess() {
    if (ioperm(0, iopermPorts, 1) != 0)
        return 0;
    return iopl(3) == 0 ? allPorts : iopermPorts;
}

void releaseDirectAccess() {
    iopl(0);
    ioperm(0, iopermPorts, 0);
}

// An I/O instruction cannot fail: a port nothing answers reads FF.
bool directRead(int, std::uint16_t port, std::uint8_t &value) {
    value = inb(port);
    return true;
}

bool directWrite(int, std::uint16_t port, std::uint8_t value) {
    outb(value, port);
    return true;
}

int openSystemFile(const char *path, int flags) {
    return open(path, flags);
}

int ppdevRequest(int fd, unsigned long request, void *argument) {
    return ioctl(fd, request, argument);
}
