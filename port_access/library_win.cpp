#include "library.h"
#include "port_io.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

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

bool fileExists(const std::wstring &path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The DLLs that the library at path imports and that are neither in folder nor in the system
// folder, as its import table names them: read from the file mapped as an image, never run.
std::vector<std::string> absentImports(const std::wstring &path, const std::wstring &folder) {
    std::vector<std::string> absent;
    const HMODULE image = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!image)
        return absent;
    // The low bits of such a handle mark it as a resource mapping.
    const auto *base = reinterpret_cast<const unsigned char *>(
        reinterpret_cast<std::uintptr_t>(image) & ~std::uintptr_t(3));
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(base + dos->e_lfanew);
    wchar_t system[MAX_PATH];
    const UINT systemLength = GetSystemDirectoryW(system, MAX_PATH);
    if (nt->Signature == IMAGE_NT_SIGNATURE &&
        nt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC && systemLength > 0 &&
        systemLength < MAX_PATH) {
        const DWORD size = nt->OptionalHeader.SizeOfImage;
        const DWORD table =
            nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
        for (DWORD at = table; table && at + sizeof(IMAGE_IMPORT_DESCRIPTOR) <= size;
             at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
            const auto *entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + at);
            if (entry->Name == 0 || entry->Name >= size)
                break;
            const char *name = reinterpret_cast<const char *>(base + entry->Name);
            const std::string dll(name, strnlen(name, size - entry->Name));
            // An API set is a name Windows maps onto a DLL of its own, not a file.
            if (dll.compare(0, 7, "api-ms-") == 0 || dll.compare(0, 7, "ext-ms-") == 0)
                continue;
            const std::wstring file(dll.begin(), dll.end());
            if (!fileExists(folder + file) &&
                !fileExists(std::wstring(system, systemLength) + L"\\" + file))
                absent.push_back(dll);
        }
    }
    FreeLibrary(image);
    return absent;
}

// "a.dll", "a.dll and b.dll", "a.dll, b.dll and c.dll".
std::string listed(const std::vector<std::string> &names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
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
    const std::wstring folder = path;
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
        library.missing = !fileExists(path);
        // The same "Module not found." comes for a library whose own dependency is missing,
        // which would send the user looking for a file that is there: name what is missing.
        if (!library.missing && error == ERROR_MOD_NOT_FOUND) {
            const std::vector<std::string> absent = absentImports(path, folder);
            library.error =
                "it is there, but it needs " +
                (absent.empty()
                     ? std::string("another library, which is")
                     : listed(absent) + (absent.size() == 1 ? ", which is" : ", which are")) +
                " neither in its folder nor in the system folder (" + library.error + ")";
        }
    }
    return library;
}

const char *const missingLibraryAdvice =
    "To reach real ports, put a port I/O library named WinIo.dll in that folder.\n"
    "To try Tarnwick without hardware, start demo\\tarnwick.exe from the zip: it runs on a "
    "simulated PC.";

AnyFunction findFunction(void *handle, const char *name, std::string &error) {
    FARPROC address = GetProcAddress(static_cast<HMODULE>(handle), name);
    if (!address) {
        error = systemMessage(GetLastError());
        return nullptr;
    }
    return reinterpret_cast<AnyFunction>(address);
}

} // namespace PortIo
