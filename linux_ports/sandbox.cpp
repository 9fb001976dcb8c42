// The sandboxed library runs on the machine that builds, whose real ports it must never touch:
// it has no in or out instruction, never asks for the privilege, and uses a plain file only,
// so that a device or a link to one planted in the sandbox folder reaches nothing.
#include "hardware.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Opening a device does nothing to the hardware; only what follows would, so a device is
// closed again before anything else touches it.
int openDevice(const char *path, int flags) {
    const int fd = open(path, flags);
    struct stat file = {};
    if (fd < 0 || (fstat(fd, &file) == 0 && S_ISREG(file.st_mode)))
        return fd;
    close(fd);
    errno = EMEDIUMTYPE; // "Wrong medium type": not a plain file
    return -1;
}
