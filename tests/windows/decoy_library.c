/* A complete port library placed where only a loader that searches would find it: the current
   folder, a folder on PATH, the system folder. Being loaded is enough to leave its mark: it
   appends a line to the file that DECOY_LIBRARY_MARK names (a Windows path), so a test sees
   whether any process ever loaded it. */
#include "winio.h"

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    wchar_t mark[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"DECOY_LIBRARY_MARK", mark, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return TRUE;
    const HANDLE file = CreateFileW(mark, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        /* The file's existence is the mark; its text is only for a reader. */
        WriteFile(file, "loaded\r\n", 8, &written, NULL);
        CloseHandle(file);
    }
    return TRUE;
}

WINIO_EXPORT uint32_t WINIO_CALL InitializeWinIo(void) {
    return 1;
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
