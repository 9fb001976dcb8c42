/* Loads a DLL by its bare name, as a careless program would, through the whole search order
   (the program's folder, the system folder, the current folder, PATH), and says which file
   it got. It shows that a decoy stands where such a search finds it.
   Usage: naive_loader NAME */
#include <stdio.h>
#include <windows.h>

int wmain(int argc, wchar_t **argv) {
    if (argc != 2) {
        fputs("usage: naive_loader NAME\n", stderr);
        return 2;
    }
    const HMODULE library = LoadLibraryW(argv[1]);
    if (!library) {
        fprintf(stderr, "naive_loader: not found, error %lu\n", GetLastError());
        return 1;
    }
    wchar_t path[MAX_PATH];
    char text[4 * MAX_PATH];
    /* In UTF-8, as the test reads it, whatever the code page. */
    if (GetModuleFileNameW(library, path, MAX_PATH) &&
        WideCharToMultiByte(CP_UTF8, 0, path, -1, text, sizeof text, NULL, NULL))
        printf("%s\n", text);
    return 0;
}
