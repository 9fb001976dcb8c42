// The bare operation of each path the hardware library takes, as a program would write it
// without the library: the floor that the library's cost is measured against. A read returns
// the byte or -1; a write returns 1 or 0. A path that needs no descriptor or port ignores it.
#ifndef BARE_OPERATIONS_H
#define BARE_OPERATIONS_H

#ifdef __cplusplus
extern "C" {
#endif

int bare_inb(int fd, unsigned short port);
int bare_outb(int fd, unsigned short port, unsigned char value);
int bare_ppdev_claimed_read_status(int fd, unsigned short port);
int bare_ppdev_claimed_write_data(int fd, unsigned short port, unsigned char value);
int bare_pread(int fd, unsigned short port);
int bare_pwrite(int fd, unsigned short port, unsigned char value);

#ifdef __cplusplus
}
#endif

#endif
