/* A complete port library planted where a careless loader would find it: the current
   directory, LD_LIBRARY_PATH or PATH, the system's library folder. Loading it is enough to leave
   its mark in the file PLANTED_LIBRARY_MARKER names (on Windows a Windows path), so a test sees
   whether any process ever loaded it. */
#include "winio.h"

#ifdef _WIN32
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    wchar_t marker[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"PLANTED_LIBRARY_MARKER", marker, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return TRUE;
    const HANDLE file = CreateFileW(marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        /* The file's existence is the mark; its text is only for a reader. */
        WriteFile(file, "loaded\r\n", 8, &written, NULL);
        CloseHandle(file);
    }
    return TRUE;
}
#else
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void leaveMark(void) {
    const char *marker = getenv("PLANTED_LIBRARY_MARKER");
    if (!marker)
        return;
    const int fd = open(marker, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
        if (write(fd, "loaded\n", 7) != 7) {
            /* The file's existence is the mark; its text is only for a reader. */
        }
        close(fd);
    }
}
#endif

#ifdef _WIN32
/* For a port library that needs this one as its helper.dll, and imports this. */
__declspec(dllexport) uint32_t PlantedLibraryResult(void) {
    return 1;
}
#endif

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
