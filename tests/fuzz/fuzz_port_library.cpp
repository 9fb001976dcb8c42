// Random sequences of the four calls on a port library loaded by absolute path, as the
// program loads it: any order, any port and size, a null value pointer, calls after
// ShutdownWinIo, ShutdownWinIo twice; between them, what the model lets the world do. Every result
// must be exactly 0 or 1 and what the model expects; a false result changes nothing, not even the
// caller's variable; every input ends with ShutdownWinIo and as many devices open as before it.
#include "port_library_model.h"

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

namespace {

[[noreturn]] void fault(const char *what, unsigned port = 0, unsigned size = 0,
                        unsigned result = 0) {
    std::fprintf(stderr, "port library fault: %s (port %X, size %u, result %X)\n", what, port, size,
                 result);
    std::abort();
}

PortLibrary load() {
    void *handle = dlopen(PORT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "cannot load %s: %s\n", PORT_LIBRARY, dlerror());
        std::exit(1);
    }
    PortLibrary library;
    library.initialize =
        reinterpret_cast<InitializeWinIoFunction>(dlsym(handle, "InitializeWinIo"));
    library.get = reinterpret_cast<GetPortValFunction>(dlsym(handle, "GetPortVal"));
    library.set = reinterpret_cast<SetPortValFunction>(dlsym(handle, "SetPortVal"));
    library.shutdown = reinterpret_cast<ShutdownWinIoFunction>(dlsym(handle, "ShutdownWinIo"));
    if (!library.initialize || !library.get || !library.set || !library.shutdown) {
        std::fprintf(stderr, "%s lacks a function\n", PORT_LIBRARY);
        std::exit(1);
    }
    return library;
}

// Open descriptors on files under the model's device folder. The fuzzer itself opens and
// closes files of its own as it goes, so only these are counted.
int openDevices() {
    int count = 0;
    if (DIR *fds = opendir("/proc/self/fd")) {
        const std::string prefix = modelDeviceFolder();
        while (const dirent *entry = readdir(fds)) {
            char target[4096];
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
            if (length > 0 && std::string(target, static_cast<std::size_t>(length))
                                      .compare(0, prefix.size(), prefix) == 0)
                ++count;
        }
        closedir(fds);
    }
    return count;
}

// Reads the input as call records; past its end every field reads 0.
struct Input {
    const std::uint8_t *data;
    std::size_t size;
    std::size_t at = 0;
    bool done() const { return at >= size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    std::uint16_t port() {
        // Most calls go where the ports are, the rest anywhere.
        static constexpr std::uint16_t known[] = {0x378, 0x379, 0x37A, 0x378, 0x379,
                                                  0x37A, 0x278, 0x3BC, 0x0,   0xFFFF};
        const std::uint8_t choice = byte();
        if (choice < 0xC0)
            return known[choice % std::size(known)];
        return static_cast<std::uint16_t>(byte() | byte() << 8);
    }
    std::uint8_t width() {
        const std::uint8_t choice = byte();
        return choice < 0xE0 ? 1 : byte();
    }
    std::uint32_t value() {
        const std::uint8_t choice = byte();
        if (choice < 0xC0)
            return choice;
        return static_cast<std::uint32_t>(byte()) | byte() << 8 | byte() << 16 |
               static_cast<std::uint32_t>(byte()) << 24;
    }
};

constexpr std::uint32_t untouched = 0xA5A5A5A5;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const PortLibrary library = load();
    modelReset(library);
    static const int devicesAtStart = openDevices();

    Input input{data, size};
    for (int calls = 0; !input.done() && calls < 512; ++calls) {
        switch (input.byte() % 5) {
        case 0: {
            const std::uint32_t result = library.initialize();
            if (result > 1 || (result == 1) != modelInitialize())
                fault("InitializeWinIo", 0, 0, result);
            if (!result && !modelAgrees(library))
                fault("a false InitializeWinIo changed the state");
            break;
        }
        case 1: {
            const std::uint16_t port = input.port();
            const std::uint8_t width = input.width();
            const bool hasValue = input.byte() < 0xF0;
            std::uint32_t value = untouched;
            const std::uint32_t result = library.get(port, hasValue ? &value : nullptr, width);
            std::uint8_t expected = 0;
            if (result > 1 || (result == 1) != modelGet(port, hasValue, width, expected))
                fault("GetPortVal", port, width, result);
            if (result && (value & 0xFF) != expected)
                fault("GetPortVal read the wrong byte", port, width, value);
            if (!result && (value != untouched || !modelAgrees(library)))
                fault("a false GetPortVal changed the state", port, width, value);
            break;
        }
        case 2: {
            const std::uint16_t port = input.port();
            const std::uint32_t value = input.value();
            const std::uint8_t width = input.width();
            const std::uint32_t result = library.set(port, value, width);
            if (result > 1 || (result == 1) != modelSet(port, value, width))
                fault("SetPortVal", port, width, result);
            if (!result && !modelAgrees(library))
                fault("a false SetPortVal changed the state", port, width);
            break;
        }
        case 3:
            library.shutdown();
            modelShutdown();
            break;
        case 4:
            modelEvent(input.byte());
            break;
        }
    }
    library.shutdown();
    modelShutdown();
    if (!modelAgrees(library))
        fault("the state after ShutdownWinIo");
    if (openDevices() != devicesAtStart)
        fault("ShutdownWinIo left a file open");
    return 0;
}
