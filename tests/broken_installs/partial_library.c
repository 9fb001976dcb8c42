/* A port library that works like an empty bus, built without one of its four functions
   (LEAVE_OUT_<name>), or whole for another processor by a cross compiler. It needs no C
   library, so a cross compiler without one can build it. With NEEDS_A_MISSING_SYMBOL its
   SetPortVal calls a function that no library defines: a loader that binds lazily would
   start the window and fail only at the first write. With LOG_CALLS (a build for the host) it
   appends the name of each function called to the file PARTIAL_LIBRARY_LOG names. With
   HANG_IN_ShutdownWinIo (a build for the host) its ShutdownWinIo never returns, as a library stuck
   on its driver would, whatever signals the process handles meanwhile. */
#include "winio.h"

#ifdef NEEDS_A_MISSING_SYMBOL
void tarnwick_function_defined_nowhere(void);
#endif

#ifdef HANG_IN_ShutdownWinIo
#include <unistd.h>
#endif

#ifdef LOG_CALLS
#include <stdio.h>
#include <stdlib.h>
static void logCall(const char *function) {
    const char *path = getenv("PARTIAL_LIBRARY_LOG");
    FILE *log = path ? fopen(path, "a") : NULL;
    if (log) {
        fprintf(log, "%s\n", function);
        fclose(log);
    }
}
#else
#define logCall(function) ((void)0)
#endif

#ifndef LEAVE_OUT_InitializeWinIo
WINIO_EXPORT uint32_t WINIO_CALL InitializeWinIo(void) {
    logCall("InitializeWinIo");
    return 1;
}
#endif

#ifndef LEAVE_OUT_GetPortVal
WINIO_EXPORT uint32_t WINIO_CALL GetPortVal(uint16_t port, uint32_t *value, uint8_t size) {
    logCall("GetPortVal");
    (void)port;
    (void)size;
    *value = 0xFF;
    return 1;
}
#endif

#ifndef LEAVE_OUT_SetPortVal
WINIO_EXPORT uint32_t WINIO_CALL SetPortVal(uint16_t port, uint32_t value, uint8_t size) {
    logCall("SetPortVal");
    (void)port;
    (void)value;
    (void)size;
#ifdef NEEDS_A_MISSING_SYMBOL
    tarnwick_function_defined_nowhere();
#endif
    return 1;
}
#endif

#ifndef LEAVE_OUT_ShutdownWinIo
WINIO_EXPORT void WINIO_CALL ShutdownWinIo(void) {
    logCall("ShutdownWinIo");
#ifdef HANG_IN_ShutdownWinIo
    for (;;)
        pause();
#endif
}
#endif
