// The sandboxed library runs on the machine that builds, whose real ports it must never touch:
// it has no in or out instruction, never asks for the privilege, and uses a plain file only,
// so that a device or a link to one planted in the sandbox folder reaches nothing. ppdev's
// requests work on the plain file that stands for a parallel port.
#include "hardware.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/ioctl.h>
#include <linux/ppdev.h>
#include <string>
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

// Opening a device can itself act on the hardware (a watchdog arms, a serial line raises DTR),
// and opening a FIFO can block. So the path is first opened with O_PATH, which reaches the
// file without opening it for anything, and only a plain file is then opened for real, through
// that descriptor: what was looked at is what is opened, even if the path changes meanwhile.
int openSystemFile(const char *path, int flags) {
    const int located = open(path, O_PATH | O_CLOEXEC);
    if (located < 0)
        return -1;
    struct stat file = {};
    if (fstat(located, &file) != 0 || !S_ISREG(file.st_mode)) {
        close(located);
        errno = EMEDIUMTYPE; // "Wrong medium type": not a plain file
        return -1;
    }
    const std::string reopen = "/proc/self/fd/" + std::to_string(located);
    const int fd = open(reopen.c_str(), flags);
    const int error = errno;
    close(located);
    errno = error;
    return fd;
}

// The file's first three bytes are the port's registers, and a claim never waits, as on a port
// nobody holds (the tests stand for another holder in the file its name is read from). A file
// shorter than that is no parallel port.
int ppdevRequest(int fd, unsigned long request, void *argument) {
    struct stat file = {};
    if (fstat(fd, &file) != 0)
        return -1;
    if (file.st_size < 3) {
        errno = ENOTTY;
        return -1;
    }
    const off_t reg = request == PPRDATA || request == PPWDATA         ? 0
                      : request == PPRSTATUS                           ? 1
                      : request == PPRCONTROL || request == PPWCONTROL ? 2
                                                                       : -1;
    switch (request) {
    case PPCLAIM:
    case PPRELEASE:
    case PPDATADIR:
        return 0;
    case PPRDATA:
    case PPRSTATUS:
    case PPRCONTROL:
        return pread(fd, argument, 1, reg) == 1 ? 0 : -1;
    case PPWDATA:
    case PPWCONTROL:
        return pwrite(fd, argument, 1, reg) == 1 ? 0 : -1;
    default:
        errno = ENOTTY;
        return -1;
    }
}
