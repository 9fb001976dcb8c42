#include "library.h"
#include "port_io.h"

#include <windows.h>

namespace PortIo {
namespace {

std::string utf8(const std::wstring &text) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return std::string();
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &result[0], size, nullptr, nullptr);
    result.resize(static_cast<std::size_t>(size) - 1);
    return result;
}

// The system's text in UTF-16, as Windows keeps it, turned into UTF-8 once: the text of the ANSI
// code page would garble every letter outside it.
std::string systemMessage(DWORD code) {
    wchar_t *text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string message =
        length ? utf8(std::wstring(text, length)) : "error " + std::to_string(code);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    return message;
}

} // namespace

Library loadLibraryBesideExecutable(const char *fileName) {
    Library library;
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = 0;
    for (;;) {
        length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0 || length < path.size())
            break;
        path.resize(path.size() * 2);
    }
    if (length == 0) {
        library.path = fileName;
        library.error = "cannot find the program's own folder: " + systemMessage(GetLastError());
        return library;
    }
    path.resize(length);
    path.erase(path.find_last_of(L"\\/") + 1);
    for (const char *c = fileName; *c; ++c)
        path += static_cast<wchar_t>(*c);
    library.path = utf8(path);

    // A full path, so the DLL search order (current folder, PATH) is never consulted; and the
    // library's own dependencies come from its folder and the system folder only. Windows' own
    // boxes for a broken DLL stay off, so the user meets ours, which says which file and why.
    DWORD errorMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &errorMode);
    library.handle = LoadLibraryExW(
        path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    const DWORD error = GetLastError();
    SetThreadErrorMode(errorMode, nullptr);
    if (!library.handle) {
        // Some of the system's texts name the file as an insert ("Bad EXE format for %1."),
        // which FormatMessage leaves as it is: the user is shown the file itself.
        library.error = systemMessage(error);
        // Searched on after each path put in, which may hold "%1" itself.
        for (std::size_t at = library.error.find("%1"); at != std::string::npos;
             at = library.error.find("%1", at + library.path.size()))
            library.error.replace(at, 2, library.path);
        const DWORD attributes = GetFileAttributesW(path.c_str());
        library.missing = attributes == INVALID_FILE_ATTRIBUTES;
        // The same "Module not found." comes for a library whose own dependency is missing,
        // which would send the user looking for a file that is there.
        if (!library.missing && error == ERROR_MOD_NOT_FOUND)
            library.error = "it is there, but it needs another library, which is neither in its "
                            "folder nor in the system folder (" +
                            library.error + ")";
    }
    return library;
}

const char *const missingLibraryAdvice =
    "To reach real ports, put a port I/O library named WinIo.dll in that folder.\n"
    "To try Tarnwick without hardware, start demo\\tarnwick.exe from the zip: it runs on a "
    "simulated PC.";

// On Windows a port's address is found only by walking the device manager's resource lists;
// the window starts at the usual first port instead.
std::optional<std::uint16_t> firstParallelPortBase() {
    return std::nullopt;
}

AnyFunction findFunction(void *handle, const char *name, std::string &error) {
    FARPROC address = GetProcAddress(static_cast<HMODULE>(handle), name);
    if (!address) {
        error = systemMessage(GetLastError());
        return nullptr;
    }
    return reinterpret_cast<AnyFunction>(address);
}

} // namespace PortIo
