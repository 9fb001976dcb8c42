#include "library.h"
#include "port_io.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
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

std::string lowerCase(std::string text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// "a.dll", "a.dll and b.dll", "a.dll, b.dll and c.dll".
std::string listed(const std::vector<std::string> &names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

// Functions of Windows 7 and later, or of KB2533623 on Vista and 7, looked up by name: the
// program must start on XP, whose KERNEL32 has none of them.
template <typename Function> Function kernelFunction(const char *name) {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return reinterpret_cast<Function>(
        reinterpret_cast<AnyFunction>(kernel ? GetProcAddress(kernel, name) : nullptr));
}
using SetDefaultDllDirectoriesFunction = BOOL(WINAPI *)(DWORD);
using SetThreadErrorModeFunction = BOOL(WINAPI *)(DWORD, DWORD *);

// What a DLL's file says of itself, read from the file mapped for reading: never loaded, so
// nothing of it runs, and a file for another processor reads as well as one for ours.
struct Import {
    std::string function; // empty for one imported by number
    WORD ordinal = 0;
};
struct Imports {
    std::string dll; // as the table writes it
    std::vector<Import> functions;
};
struct DllFile {
    bool found = false;
    bool inSystemFolder = false;
    bool peFile = false; // a Windows image at all, for any processor
    WORD machine = 0;
    std::vector<Imports> imports;     // in the order of the table
    std::vector<std::string> exports; // sorted
    DWORD firstOrdinal = 0;
    std::vector<bool> ordinals; // from firstOrdinal on: whether that number has a function
};

class MappedFile {
public:
    explicit MappedFile(const std::wstring &path) {
        file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        LARGE_INTEGER length{};
        if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &length) || length.QuadPart <= 0 ||
            length.QuadPart > 0x40000000)
            return;
        mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (mapping)
            view =
                static_cast<const unsigned char *>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
        if (view)
            size = static_cast<std::size_t>(length.QuadPart);
    }
    ~MappedFile() {
        if (view)
            UnmapViewOfFile(view);
        if (mapping)
            CloseHandle(mapping);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    // length bytes at offset, or null where the file is shorter.
    const unsigned char *at(std::size_t offset, std::size_t length) const {
        return view && offset <= size && length <= size - offset ? view + offset : nullptr;
    }

private:
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE mapping = nullptr;
    const unsigned char *view = nullptr;
    std::size_t size = 0;
};

template <typename Value> bool readAt(const MappedFile &file, std::size_t offset, Value &value) {
    const unsigned char *bytes = file.at(offset, sizeof value);
    if (bytes)
        std::memcpy(&value, bytes, sizeof value);
    return bytes != nullptr;
}

// Where an address of the loaded image lies in the file, through the section that holds it.
struct Sections {
    std::vector<IMAGE_SECTION_HEADER> headers;
    DWORD headerSize = 0;

    bool offsetOf(DWORD rva, std::size_t &offset) const {
        if (rva < headerSize) {
            offset = rva;
            return true;
        }
        // Past its raw data a section holds zeros, which no table lies in.
        for (const IMAGE_SECTION_HEADER &section : headers) {
            if (rva >= section.VirtualAddress &&
                rva - section.VirtualAddress < section.SizeOfRawData) {
                offset = std::size_t(section.PointerToRawData) + (rva - section.VirtualAddress);
                return true;
            }
        }
        return false;
    }
};

// A name the file holds at rva, up to its NUL, or empty where there is none.
std::string textAt(const MappedFile &file, const Sections &sections, DWORD rva) {
    std::size_t offset = 0;
    std::string text;
    if (!sections.offsetOf(rva, offset))
        return text;
    // No name in a PE file comes near this.
    for (const unsigned char *c; text.size() < 4096 && (c = file.at(offset, 1)) && *c; ++offset)
        text += static_cast<char>(*c);
    return text;
}

template <typename Value>
bool readRva(const MappedFile &file, const Sections &sections, DWORD rva, Value &value) {
    std::size_t offset = 0;
    return sections.offsetOf(rva, offset) && readAt(file, offset, value);
}

// Bounds against a damaged file: far more than any real DLL has.
constexpr std::size_t mostTableEntries = 1 << 16;

DllFile readDll(const std::wstring &path) {
    DllFile dll;
    const MappedFile file(path);
    IMAGE_DOS_HEADER dos{};
    DWORD signature = 0;
    IMAGE_FILE_HEADER header{};
    if (!readAt(file, 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0 ||
        !readAt(file, std::size_t(dos.e_lfanew), signature) || signature != IMAGE_NT_SIGNATURE ||
        !readAt(file, std::size_t(dos.e_lfanew) + sizeof signature, header))
        return dll;
    dll.peFile = true;
    dll.machine = header.Machine;
    // Only a DLL for this processor has tables this program's loader reads.
    const std::size_t optional = std::size_t(dos.e_lfanew) + sizeof signature + sizeof header;
    IMAGE_OPTIONAL_HEADER32 options{};
    if (header.Machine != IMAGE_FILE_MACHINE_I386 || !readAt(file, optional, options) ||
        options.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        return dll;
    Sections sections;
    sections.headerSize = options.SizeOfHeaders;
    for (WORD i = 0; i < header.NumberOfSections; ++i) {
        IMAGE_SECTION_HEADER section{};
        if (!readAt(file, optional + header.SizeOfOptionalHeader + i * sizeof section, section))
            break;
        sections.headers.push_back(section);
    }
    const auto directory = [&](int entry) {
        return DWORD(entry) < options.NumberOfRvaAndSizes ? options.DataDirectory[entry]
                                                          : IMAGE_DATA_DIRECTORY{};
    };

    const DWORD importTable = directory(IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress;
    for (std::size_t i = 0; importTable && i < mostTableEntries; ++i) {
        IMAGE_IMPORT_DESCRIPTOR entry{};
        if (!readRva(file, sections, DWORD(importTable + i * sizeof entry), entry) ||
            entry.Name == 0)
            break;
        dll.imports.push_back({textAt(file, sections, entry.Name), {}});
        std::vector<Import> &functions = dll.imports.back().functions;
        // The names, where the linker kept them apart from the addresses bound later.
        const DWORD thunks = entry.OriginalFirstThunk ? entry.OriginalFirstThunk : entry.FirstThunk;
        IMAGE_THUNK_DATA32 thunk{};
        for (std::size_t j = 0; j < mostTableEntries &&
                                readRva(file, sections, DWORD(thunks + j * sizeof thunk), thunk) &&
                                thunk.u1.AddressOfData;
             ++j) {
            Import function;
            if (IMAGE_SNAP_BY_ORDINAL32(thunk.u1.Ordinal))
                function.ordinal = WORD(IMAGE_ORDINAL32(thunk.u1.Ordinal));
            else // after the hint, a WORD
                function.function = textAt(file, sections, thunk.u1.AddressOfData + 2);
            functions.push_back(function);
        }
    }

    IMAGE_EXPORT_DIRECTORY exports{};
    const DWORD exportTable = directory(IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress;
    if (exportTable && readRva(file, sections, exportTable, exports)) {
        dll.firstOrdinal = exports.Base;
        for (DWORD i = 0; i < exports.NumberOfNames && i < mostTableEntries; ++i) {
            DWORD name = 0;
            if (readRva(file, sections, DWORD(exports.AddressOfNames + i * sizeof name), name))
                dll.exports.push_back(textAt(file, sections, name));
        }
        std::sort(dll.exports.begin(), dll.exports.end());
        for (DWORD i = 0; i < exports.NumberOfFunctions && i < mostTableEntries; ++i) {
            DWORD address = 0;
            dll.ordinals.push_back(readRva(file, sections,
                                           DWORD(exports.AddressOfFunctions + i * sizeof address),
                                           address) &&
                                   address != 0);
        }
    }
    return dll;
}

bool exportsFunction(const DllFile &dll, const Import &function) {
    if (!function.function.empty())
        return std::binary_search(dll.exports.begin(), dll.exports.end(), function.function);
    return function.ordinal >= dll.firstOrdinal &&
           function.ordinal - dll.firstOrdinal < dll.ordinals.size() &&
           dll.ordinals[function.ordinal - dll.firstOrdinal];
}

std::string machineName(WORD machine) {
    switch (machine) {
    case IMAGE_FILE_MACHINE_AMD64:
        return "64-bit Windows (x64)";
    case 0xAA64: // IMAGE_FILE_MACHINE_ARM64
        return "64-bit Windows on ARM (ARM64)";
    case IMAGE_FILE_MACHINE_ARMNT:
        return "Windows on 32-bit ARM";
    case IMAGE_FILE_MACHINE_IA64:
        return "Itanium";
    default:
        char text[64];
        std::snprintf(text, sizeof text, "another processor (machine type %04X)", machine);
        return text;
    }
}

// The DLLs a library needs, as their files say: looked for where the load looks, the library's
// folder and then the system folder, down to a few levels of DLLs that need DLLs; Windows' own
// are not followed further. Each file is read once.
class Dependencies {
public:
    explicit Dependencies(const std::wstring &folder)
        : libraryFolder(folder) {
        wchar_t system[MAX_PATH];
        const UINT length = GetSystemDirectoryW(system, MAX_PATH);
        if (length > 0 && length < MAX_PATH)
            systemFolder.assign(system, length).append(L"\\");
    }

    // What the file of the DLL called name says, as long as no other DLL is asked for.
    const DllFile &dll(const std::string &name) {
        const std::string key = lowerCase(name);
        for (const auto &known : dlls)
            if (known.first == key)
                return known.second;
        std::wstring file;
        for (const char c : name)
            file += static_cast<wchar_t>(static_cast<unsigned char>(c));
        DllFile found;
        if (fileExists(libraryFolder + file)) {
            found = readDll(libraryFolder + file);
            found.found = true;
        } else if (!systemFolder.empty() && fileExists(systemFolder + file)) {
            found = readDll(systemFolder + file);
            found.found = found.inSystemFolder = true;
        }
        dlls.emplace_back(key, found);
        return dlls.back().second;
    }

    // Each DLL the library needs, with the one that needs it (empty for the library itself) and
    // the functions it needs of it; each DLL followed once, by name, down to a bounded depth.
    struct Need {
        std::string name;
        std::string neededBy;
        std::vector<Import> functions;
    };
    std::vector<Need> needs(const DllFile &library) {
        std::vector<Need> found;
        std::vector<std::string> seen;
        walk(library.imports, std::string(), 0, seen, found);
        return found;
    }

private:
    static constexpr int deepest = 8;

    void walk(const std::vector<Imports> &imports, const std::string &importer, int depth,
              std::vector<std::string> &seen, std::vector<Need> &found) {
        for (const Imports &each : imports) {
            // An API set is a name Windows maps onto a DLL of its own, not a file.
            const std::string key = lowerCase(each.dll);
            if (key.empty() || key.compare(0, 7, "api-ms-") == 0 ||
                key.compare(0, 7, "ext-ms-") == 0)
                continue;
            found.push_back({each.dll, importer, each.functions});
            if (std::find(seen.begin(), seen.end(), key) != seen.end() || depth + 1 >= deepest)
                continue;
            seen.push_back(key);
            const DllFile &next = dll(each.dll);
            // A copy: the walk below reads more files.
            if (next.found && !next.inSystemFolder)
                walk(std::vector<Imports>(next.imports), each.dll, depth + 1, seen, found);
        }
    }

    std::wstring libraryFolder;
    std::wstring systemFolder;
    std::vector<std::pair<std::string, DllFile>> dlls; // by the name in lower case
};

// "helper.dll", or "deeper.dll (which helper.dll needs)".
std::string needed(const Dependencies::Need &need) {
    return need.neededBy.empty() ? need.name : need.name + " (which " + need.neededBy + " needs)";
}

std::string whereFound(const DllFile &dll) {
    return dll.inSystemFolder ? "the system folder" : "its folder";
}

// The system's reason for a failed load, in its own words, with the file put into the texts
// that name it as an insert ("Bad EXE format for %1."), which FormatMessage leaves as it is.
std::string systemReason(DWORD error, const std::string &path) {
    std::string reason = systemMessage(error);
    // Searched on after each path put in, which may hold "%1" itself.
    for (std::size_t at = reason.find("%1"); at != std::string::npos;
         at = reason.find("%1", at + path.size()))
        reason.replace(at, 2, path);
    return reason;
}

} // namespace

// What the files show comes first; the system's reason, which names the problem but not the
// file, follows in brackets.
std::string whyNotLoaded(const std::wstring &path, unsigned long error) {
    const std::wstring folder = path.substr(0, path.find_last_of(L"\\/") + 1);
    const std::string reason = systemReason(error, utf8(path));
    const DllFile library = readDll(path);
    const std::string refused = "a 32-bit program such as Tarnwick cannot load";
    // The most common mistake with port libraries, which come in both builds: the system's
    // "Bad EXE format" would leave the user guessing.
    if (library.peFile && library.machine != IMAGE_FILE_MACHINE_I386)
        return "it is a library for " + machineName(library.machine) + ", which " + refused +
               ": put the port library's WinIo.dll for 32-bit Windows (x86) in its place";

    Dependencies dependencies(folder);
    std::vector<std::string> absent, foreign, lacking;
    std::vector<std::string> named;
    for (const Dependencies::Need &need : dependencies.needs(library)) {
        const DllFile &dll = dependencies.dll(need.name);
        if (!dll.found || (dll.peFile && dll.machine != IMAGE_FILE_MACHINE_I386)) {
            // Said once, for the first DLL that needs it.
            if (std::find(named.begin(), named.end(), lowerCase(need.name)) != named.end())
                continue;
            named.push_back(lowerCase(need.name));
            if (!dll.found)
                absent.push_back(needed(need));
            else
                foreign.push_back("it needs " + needed(need) + ", and the one in " +
                                  whereFound(dll) + " is a library for " +
                                  machineName(dll.machine) + ", which " + refused);
            continue;
        }
        std::vector<std::string> functions;
        for (const Import &function : need.functions)
            if (dll.peFile && !exportsFunction(dll, function))
                functions.push_back(function.function.empty()
                                        ? "number " + std::to_string(function.ordinal)
                                        : function.function);
        // A function that Windows' own DLL lacks most likely comes with a later Windows.
        if (!functions.empty())
            lacking.push_back((need.neededBy.empty() ? "it" : need.neededBy + " (which it needs)") +
                              " needs the function" + (functions.size() == 1 ? " " : "s ") +
                              listed(functions) + " from " + need.name + ", which " +
                              (dll.inSystemFolder
                                   ? "this version of Windows lacks: it may need a later one"
                                   : "the " + need.name + " in its folder lacks"));
    }

    // Each code stands for one kind of problem; a DLL for another processor is "not found" to
    // some loaders and "bad" to others.
    std::vector<std::string> problems;
    if (error == ERROR_MOD_NOT_FOUND || error == ERROR_BAD_EXE_FORMAT) {
        if (!absent.empty())
            problems.push_back("it needs " + listed(absent) +
                               (absent.size() == 1 ? ", which is" : ", which are") +
                               " neither in its folder nor in the system folder");
        problems.insert(problems.end(), foreign.begin(), foreign.end());
        if (problems.empty() && error == ERROR_MOD_NOT_FOUND)
            problems.push_back("it needs another library, which is neither in its folder nor in "
                               "the system folder");
    } else if (error == ERROR_PROC_NOT_FOUND || error == ERROR_INVALID_ORDINAL) {
        // Not to be taken for one of the four functions missing from WinIo.dll itself.
        problems = lacking;
        if (problems.empty())
            problems.push_back("a library it needs lacks a function that it needs");
    }
    if (problems.empty())
        return reason;
    std::string text = "it is there, but ";
    for (std::size_t i = 0; i < problems.size(); ++i)
        text += (i == 0 ? "" : "; and ") + problems[i];
    return text + " (" + reason + ")";
}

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

    // A full path, so the DLL search order (current folder, PATH) is never consulted for the
    // library itself. Its own dependencies, and any DLL loaded later, come from its folder and
    // the system folder only. Where Windows lacks that (XP, Vista and 7 without KB2533623),
    // the next best: the dependencies from the library's folder first, then the system
    // folders, the Windows folder and the PATH, but never the current folder, which a folder
    // set with SetDllDirectoryW takes out of the search. An empty one would take it out on
    // Windows too, but Wine keeps the current folder then; the program's folder, searched
    // first anyway, takes it out on both.
    DWORD flags = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;
    const auto setDefaultDllDirectories =
        kernelFunction<SetDefaultDllDirectoriesFunction>("SetDefaultDllDirectories");
    if (setDefaultDllDirectories) {
        setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    } else {
        SetDllDirectoryW(folder.c_str());
        flags = LOAD_WITH_ALTERED_SEARCH_PATH;
    }
    // Windows' own boxes for a broken DLL stay off, so the user meets ours, which says which
    // file and why: for this thread where Windows can (7 and later), else for the process,
    // only while the library loads.
    const auto setThreadErrorMode =
        kernelFunction<SetThreadErrorModeFunction>("SetThreadErrorMode");
    const DWORD quiet = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;
    DWORD errorMode = 0;
    if (setThreadErrorMode)
        setThreadErrorMode(quiet, &errorMode);
    else
        errorMode = SetErrorMode(quiet);
    library.handle = LoadLibraryExW(path.c_str(), nullptr, flags);
    const DWORD error = GetLastError();
    if (setThreadErrorMode)
        setThreadErrorMode(errorMode, nullptr);
    else
        SetErrorMode(errorMode);

    if (!library.handle) {
        library.missing = !fileExists(path);
        library.error =
            library.missing ? systemReason(error, library.path) : whyNotLoaded(path, error);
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
