// What the binding asks of the platform, one implementation per platform (library_unix.cpp,
// library_win.cpp): loading the port library beside the executable and finding its functions.
#pragma once

#include <string>

namespace PortIo {

using AnyFunction = void (*)();

struct Library {
    void *handle = nullptr;
    std::string path;     // where it was looked for, for messages
    std::string error;    // the system's reason when handle is null, in UTF-8
    bool missing = false; // no file at path at all: the user is told what to put there
};

// What to do when no library stands beside the program, one line per way out.
extern const char *const missingLibraryAdvice;

// Loads fileName from the directory of the running executable only, by absolute path: never
// from the current directory, a search path or anything the environment names.
Library loadLibraryBesideExecutable(const char *fileName);

// The exported function called name, or null with the system's reason in error.
AnyFunction findFunction(void *handle, const char *name, std::string &error);

#ifdef _WIN32
// Why the library at path, which is there, failed to load with the system's error code, as
// the user is told: what its file and those of the DLLs it needs show (a library for another
// processor, a DLL missing, a function a DLL lacks), and the system's reason. Windows' loader
// fails where Wine's binds a missing function to a stub, so the tests give the code here.
std::string whyNotLoaded(const std::wstring &path, unsigned long error);
#endif

} // namespace PortIo
