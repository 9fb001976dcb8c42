/* A whole port library that needs another DLL, helper.dll (the planted library under that name),
   which it imports: Windows loads that along with it, from wherever it looks for a library's own
   dependencies. */
#include "winio.h"

__declspec(dllimport) uint32_t PlantedLibraryResult(void);

WINIO_EXPORT uint32_t WINIO_CALL InitializeWinIo(void) {
    return PlantedLibraryResult();
}
WINIO_EXPORT uint32_t WINIO_CALL GetPortVal(uint16_t port, uint32_t *value, uint8_t size) {
    (void)port;
    (void)size;
    *value = 0;
    return 1;
}
WINIO_EXPORT uint32_t WINIO_CALL SetPortVal(uint16_t port, uint32_t value, uint8_t size) {
    (void)port;
    (void)value;
    (void)size;
    return 1;
}
WINIO_EXPORT void WINIO_CALL ShutdownWinIo(void) {}
