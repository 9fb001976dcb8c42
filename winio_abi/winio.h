// The functions of a port I/O library named "WinIo.dll", with C linkage: the four that every
// such library exports, and the optional ones below them. The program binds them at run time
// by name; the port libraries implement them.
#ifndef TARNWICK_WINIO_H
#define TARNWICK_WINIO_H

#include <stdint.h>

#ifdef _WIN32
// The Windows library's functions are stdcall (WINAPI), which matters on 32-bit x86. A test
// may build a library with the wrong convention on purpose, by defining WINIO_CALL itself.
#ifndef WINIO_CALL
#define WINIO_CALL __stdcall
#endif
#define WINIO_EXPORT __declspec(dllexport)
#else
#define WINIO_CALL
#define WINIO_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// A result is true when its low 16 bits are nonzero.
typedef uint32_t(WINIO_CALL *InitializeWinIoFunction)(void);
typedef uint32_t(WINIO_CALL *GetPortValFunction)(uint16_t port, uint32_t *value, uint8_t size);
typedef uint32_t(WINIO_CALL *SetPortValFunction)(uint16_t port, uint32_t value, uint8_t size);
typedef void(WINIO_CALL *ShutdownWinIoFunction)(void);

WINIO_EXPORT uint32_t WINIO_CALL InitializeWinIo(void);
WINIO_EXPORT uint32_t WINIO_CALL GetPortVal(uint16_t port, uint32_t *value, uint8_t size);
WINIO_EXPORT uint32_t WINIO_CALL SetPortVal(uint16_t port, uint32_t value, uint8_t size);
WINIO_EXPORT void WINIO_CALL ShutdownWinIo(void);

// Optional: why the library's last call failed, for the program to show. A program looks it up
// by name and does without it when a library lacks it.
typedef uint32_t(WINIO_CALL *GetWinIoReasonFunction)(char *text, uint32_t size);
WINIO_EXPORT uint32_t WINIO_CALL GetWinIoReason(char *text, uint32_t size);

// Optional: the base address of the first parallel port the library serves, put in *base. A
// program looks it up by name after InitializeWinIo has succeeded, to open on that port; a
// false result, or no such function, means the usual first port, 378.
typedef uint32_t(WINIO_CALL *GetWinIoFirstParallelPortFunction)(uint16_t *base);
WINIO_EXPORT uint32_t WINIO_CALL GetWinIoFirstParallelPort(uint16_t *base);

// The hardware library (linux_ports/, the Linux WinIo.dll) and these functions:
// - Threads: every function may be called from any thread at any time. The calls on one
//   parallel port take turns, in the order they came; InitializeWinIo and ShutdownWinIo wait
//   for the calls in progress. GetWinIoReason says why the calling thread's own last call
//   failed. The kernel gives the I/O privilege (root's in and out) to each thread on its own:
//   a thread gains it at its first such access, and ShutdownWinIo gives up its own thread's.
// - fork: a child may go on calling. A parallel port claimed for each call (through ppdev)
//   gets a device of the child's own at its first call there, with the direction and control
//   lines the process had set; a port claimed for the run (root) stays the parent's, and the
//   child's calls on its registers fail, saying so, until the child calls InitializeWinIo.
// - Signals: the library sets no handler. A claim of a port runs with every signal blocked,
//   and a signal that comes meanwhile is delivered when the claim returns.
// - Waits: a call waits about 2 seconds at most for another program, or another user of the
//   library, to let go of the port, then fails saying who holds it; a start waits as long for
//   all its ports together. Two waits have no bound that the kernel allows (the README's
//   "Real hardware" section says more): a port held by the kernel's printer driver is claimed,
//   and the call waits for the end of lp's current write() (about 40 ms at most beside a job
//   written 4 KiB at a time, in the emulated PC; as long as the write, for one large write);
//   and a program that claims the port in the kernel's own way in the microseconds between the
//   library's look at the holder and its claim (a microsecond or two in the emulated PC), or
//   while the library holds it (about 5 us), keeps the call waiting until that program closes
//   the device or is ended.
// - Print jobs: a device that another holder claimed inside the kernel's release may have had
//   that holder's control lines saved for it (the kernel saves them after it lets go); the
//   library then opens the device afresh at the next call and gives it the lines the process
//   set, so that lp's STROBE is never driven again. A claim inside lp's own release has the
//   process's lines saved for lp, which drives them at its next write.
// - Ports without an address in the PC's I/O space (a USB adapter's base is 0) are addressed
//   where no parallel port ever is, each its own: the first at 0-2, the next at 8-A, and so on.

#ifdef __cplusplus
}
#endif

#endif
