/*
 * Thin wrappers over the Linux calls for I/O privilege, port bytes and descriptors; a failed open,
 * pread or ioctl reaches the caller as -1 with errno intact.
 */
#include "hardware.h"

#include <fcntl.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr unsigned long iopermPorts = 0x400; // what the kernel's I/O bitmap covers
constexpr std::uint32_t allPorts = 0x10000;

} // namespace

std::uint32_t grantDirectAccess() {
    if (ioperm(0, iopermPorts, 1) != 0)
        return 0;
    // When iopl is refused, the ioperm grant above still stands, so ports 0 to 3FF stay reachable.
    return iopl(3) == 0 ? allPorts : iopermPorts;
}

void releaseDirectAccess() {
    iopl(0);
    ioperm(0, iopermPorts, 0);
}

void directRead(std::uint16_t port, std::uint8_t &value) {
    value = inb(port);
}

void directWrite(std::uint16_t port, std::uint8_t value) {
    // outb takes the value first, then the port.
    outb(value, port);
}

int openSystemFile(const char *path, int flags) {
    return open(path, flags);
}

void closeDevice(int fd) {
    close(fd);
}

ssize_t readSystemFile(int fd, char *text, std::size_t size) {
    return pread(fd, text, size, 0);
}

int ppdevRequest(int fd, unsigned long request, void *argument) {
    return ioctl(fd, request, argument);
}
