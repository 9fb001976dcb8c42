/* A port library that works like an empty bus, built without one of its four functions
   (LEAVE_OUT_<name>), or whole for another processor by a cross compiler. It needs no C
   library, so a cross compiler without one can build it. With NEEDS_A_MISSING_SYMBOL its
   SetPortVal calls a function that no library defines: a loader that binds lazily would
   start the window and fail only at the first write. */
#include "winio.h"

#ifdef NEEDS_A_MISSING_SYMBOL
void tarnwick_function_defined_nowhere(void);
#endif

#ifndef LEAVE_OUT_InitializeWinIo
WINIO_EXPORT uint32_t WINIO_CALL InitializeWinIo(void) {
    return 1;
}
#endif

#ifndef LEAVE_OUT_GetPortVal
WINIO_EXPORT uint32_t WINIO_CALL GetPortVal(uint16_t port, uint32_t *value, uint8_t size) {
    (void)port;
    (void)size;
    *value = 0xFF;
    return 1;
}
#endif

#ifndef LEAVE_OUT_SetPortVal
WINIO_EXPORT uint32_t WINIO_CALL SetPortVal(uint16_t port, uint32_t value, uint8_t size) {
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
WINIO_EXPORT void WINIO_CALL ShutdownWinIo(void) {}
#endif
