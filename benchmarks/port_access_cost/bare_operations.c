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
    outb(value, port);
    return 1;
}

int bare_ppdev_read_status(int fd, unsigned short port) {
    (void)port;
    unsigned char value;
    return ioctl(fd, PPRSTATUS, &value) == 0 ? value : -1;
}

int bare_ppdev_write_data(int fd, unsigned short port, unsigned char value) {
    (void)port;
    return ioctl(fd, PPWDATA, &value) == 0;
}

int bare_pread(int fd, unsigned short port) {
    unsigned char value;
    return pread(fd, &value, 1, port) == 1 ? value : -1;
}

int bare_pwrite(int fd, unsigned short port, unsigned char value) {
    return pwrite(fd, &value, 1, port) == 1;
}
