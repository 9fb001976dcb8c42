/*
 * Performs one-byte port accesses by port instructions, by positioned reads and writes on a
 * descriptor, and by ppdev requests between a claim and a release.
 */
#include "bare_operations.h"

#include <linux/ppdev.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <unistd.h>

int bare_inb(int fd, unsigned short port) {
    (void)fd;
    return inb(port);
}

int bare_outb(int fd, unsigned short port, unsigned char value) {
    (void)fd;
    /* Linux's outb takes the value first and reports no failure, hence the fixed 1. */
    outb(value, port);
    return 1;
}

int bare_pread(int fd, unsigned short port) {
    unsigned char value;
    /* The port number is the file offset, as /dev/port expects. */
    return pread(fd, &value, 1, port) == 1 ? value : -1;
}

int bare_pwrite(int fd, unsigned short port, unsigned char value) {
    return pwrite(fd, &value, 1, port) == 1;
}

/* A program that shares the port claims it around each access, and lets go after. */
int bare_ppdev_claimed_read_status(int fd, unsigned short port) {
    (void)port;
    unsigned char value;
    if (ioctl(fd, PPCLAIM) != 0)
        return -1;
    const int read = ioctl(fd, PPRSTATUS, &value);
    /* Releases even after a failed read, so the claim is not left held. */
    return ioctl(fd, PPRELEASE) == 0 && read == 0 ? value : -1;
}

int bare_ppdev_claimed_write_data(int fd, unsigned short port, unsigned char value) {
    (void)port;
    if (ioctl(fd, PPCLAIM) != 0)
        return 0;
    const int written = ioctl(fd, PPWDATA, &value);
    return ioctl(fd, PPRELEASE) == 0 && written == 0;
}
