// What the binding asks of the platform, one implementation per platform (library_unix.cpp,
// library_win.cpp): loading the port library beside the executable, finding its functions, and
// where the machine's first parallel port is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace PortIo {

using AnyFunction = void (*)();

struct Library {
    void *handle = nullptr;
    std::string path;  // where it was looked for, for messages
    std::string error; // the system's reason when handle is null
};

// Loads fileName from the directory of the running executable only, by absolute path: never
// from the current directory, a search path or anything the environment names.
Library loadLibraryBesideExecutable(const char *fileName);

// The exported function called name, or null with the system's reason in error.
AnyFunction findFunction(void *handle, const char *name, std::string &error);

// firstParallelPortBase on Linux, from a folder laid out as /proc/sys/dev/parport.
std::optional<std::uint16_t> firstParallelPortBaseIn(const std::string &folder);

} // namespace PortIo
