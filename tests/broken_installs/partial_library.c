/* A port library that works like an empty bus, built without one of its four functions
   (LEAVE_OUT_<name>), or whole for another processor by a cross compiler. It needs no C
   library, so a cross compiler without one can build it. */
#include "winio.h"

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
    return 1;
}
#endif

#ifndef LEAVE_OUT_ShutdownWinIo
WINIO_EXPORT void WINIO_CALL ShutdownWinIo(void) {}
#endif
