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

std::string systemMessage(DWORD code) {
    char *text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string message = length ? std::string(text, length) : "error " + std::to_string(code);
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

    // A full path, so the DLL search order (current folder, PATH) is never consulted; the
    // library's own dependencies are looked for in its folder first.
    library.handle = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library.handle) {
        // Some of the system's texts name the file as an insert ("Bad EXE format for %1."),
        // which FormatMessage leaves as it is: the user is shown the file itself.
        library.error = systemMessage(GetLastError());
        // Searched on after each path put in, which may hold "%1" itself.
        for (std::size_t at = library.error.find("%1"); at != std::string::npos;
             at = library.error.find("%1", at + library.path.size()))
            library.error.replace(at, 2, library.path);
    }
    return library;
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
