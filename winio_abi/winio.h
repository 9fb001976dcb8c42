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

#ifdef __cplusplus
}
#endif

#endif
