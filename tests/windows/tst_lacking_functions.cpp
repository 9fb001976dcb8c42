// A WinIo.dll that is there, but a DLL it needs lacks a function that it, or a DLL it needs in
// turn, imports: Windows' loader refuses it with ERROR_PROC_NOT_FOUND, and the report must name
// the function and the DLL that lacks it, not read as if WinIo.dll lacked one of its four. Wine's
// loader binds such a function to a stub and loads the library all the same, so each case lays
// the files out and hands the binding the code that Windows gives for them.
//   tst_lacking_functions LIBRARIES
// LIBRARIES is the folder of the libraries built for the loading cases.
#include "library.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct File {
    const wchar_t *built; // under LIBRARIES
    const wchar_t *as;    // its name beside the others
};

struct Case {
    const wchar_t *name;
    std::vector<File> files;
    const char *expected;
};

// Wine's text for ERROR_PROC_NOT_FOUND.
const Case cases[] = {
    {L"helper_lacks_a_function",
     {{L"needs_helper\\WinIo.dll", L"WinIo.dll"}, {L"deeper\\deeper.dll", L"helper.dll"}},
     "it is there, but it needs the function PlantedLibraryResult from helper.dll, which the "
     "helper.dll in its folder lacks (Procedure not found.)"},
    {L"deeper_lacks_a_function",
     {{L"needs_helper\\WinIo.dll", L"WinIo.dll"},
      {L"chained_helper\\helper.dll", L"helper.dll"},
      {L"helper\\helper.dll", L"deeper.dll"}},
     "it is there, but helper.dll (which it needs) needs the function DeeperResult from "
     "deeper.dll, which the deeper.dll in its folder lacks (Procedure not found.)"},
    {L"windows_lacks_a_function",
     {{L"needs_later_windows\\WinIo.dll", L"WinIo.dll"}},
     "it is there, but it needs the function tarnwick_function_defined_nowhere from "
     "KERNEL32.dll, which this version of Windows lacks: it may need a later one (Procedure not "
     "found.)"},
};

std::wstring ownFolder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

std::string utf8(const std::wstring &text) {
    char buffer[4 * MAX_PATH];
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, buffer, sizeof buffer, nullptr, nullptr);
    return length > 0 ? std::string(buffer) : std::string("?");
}

} // namespace

int wmain(int argc, wchar_t **argv) {
    if (argc != 2) {
        std::fputs("usage: tst_lacking_functions LIBRARIES\n", stderr);
        return 2;
    }
    const std::wstring libraries = std::wstring(argv[1]) + L"\\";
    int failures = 0;
    for (const Case &each : cases) {
        const std::wstring folder = ownFolder() + L"lacking_functions_" + each.name + L"\\";
        CreateDirectoryW(folder.c_str(), nullptr);
        // Only the case's files: one left by another layout would change what is found.
        for (const wchar_t *name : {L"WinIo.dll", L"helper.dll", L"deeper.dll"})
            DeleteFileW((folder + name).c_str());
        bool laidOut = true;
        for (const File &file : each.files)
            laidOut =
                CopyFileW((libraries + file.built).c_str(), (folder + file.as).c_str(), FALSE) &&
                laidOut;
        const std::string why =
            laidOut ? PortIo::whyNotLoaded(folder + L"WinIo.dll", ERROR_PROC_NOT_FOUND)
                    : "(the case's files could not be copied from " + utf8(libraries) + ")";
        if (why == each.expected) {
            std::printf("ok: %s\n", utf8(each.name).c_str());
        } else {
            std::printf("FAILED: %s\n  said:     %s\n  expected: %s\n", utf8(each.name).c_str(),
                        why.c_str(), each.expected);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
