// Where the library meets the machine: the I/O privilege with in and out instructions (root,
// or CAP_SYS_RAWIO), the opening and closing of a device or a kernel file, and ppdev's
// requests. The sandboxed build links sandbox.cpp in place of hardware.cpp: it never has the
// privilege, holds no in or out instruction, opens plain files only, and stands in for the
// kernel's claim of a parallel port on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// Asks for the I/O privilege, for the calling thread (the kernel keeps it per thread): ioperm
// for the ports below 400 hex, iopl(3) for the rest. Returns the first port not covered: 0
// without the privilege, 0x400 when only ioperm was granted.
std::uint32_t grantDirectAccess();
void releaseDirectAccess();

// An I/O instruction cannot fail: a port nothing answers reads FF.
void directRead(std::uint16_t port, std::uint8_t &value);
void directWrite(std::uint16_t port, std::uint8_t value);

// A ppdev request, ioctl(2) on a parallel port device, with what it reads or writes (nothing
// for PPCLAIM and PPRELEASE): 0, or -1 with errno set.
int ppdevRequest(int fd, unsigned long request, void *argument);

// open(2) for a device or a /proc or /sys file the library uses: the descriptor, or -1 with
// errno set. closeDevice closes what it opened; a parallel port device's claim goes with it.
int openSystemFile(const char *path, int flags);
void closeDevice(int fd);

// pread(2) from the start of a /proc file that openSystemFile opened, one that another side
// rewrites meanwhile: the kernel makes each read of it whole, one state or the next, never a
// name half written.
ssize_t readSystemFile(int fd, char *text, std::size_t size);
