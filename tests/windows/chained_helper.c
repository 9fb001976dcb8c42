/* The helper.dll of a WinIo.dll that needs one (needs_helper.c), which needs a DLL of its own in
   turn, deeper.dll; built with DEEPER, that deeper.dll. */
#include <stdint.h>

#ifdef DEEPER
__declspec(dllexport) uint32_t DeeperResult(void) {
    return 1;
}
#else
__declspec(dllimport) uint32_t DeeperResult(void);

__declspec(dllexport) uint32_t PlantedLibraryResult(void) {
    return DeeperResult();
}
#endif
