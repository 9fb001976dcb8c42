#include "port_io.h"

#include "library.h"
#include "winio.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace PortIo {
namespace {

constexpr const char *libraryFileName = "WinIo.dll";

LoadFailureHandler onLoadFailure = nullptr;
Library library;

InitializeWinIoFunction initializeWinIoSlot = nullptr;
GetPortValFunction getPortValSlot = nullptr;
SetPortValFunction setPortValSlot = nullptr;
ShutdownWinIoFunction shutdownWinIoSlot = nullptr;

[[noreturn]] void failToLoad(const std::string &message) {
    std::fprintf(stderr, "tarnwick: %s\n", message.c_str());
    std::fflush(stderr);
    if (onLoadFailure)
        onLoadFailure(message.c_str());
    // Nothing can run without the library; leave without unwinding through the caller's
    // event loop or running exit handlers on a half-started program.
    std::_Exit(EXIT_FAILURE);
}

template <typename Function> Function bound(Function &slot, const char *name) {
    if (slot)
        return slot;
    if (!library.handle) {
        library = loadLibraryBesideExecutable(libraryFileName);
        if (!library.handle)
            failToLoad("cannot load the port library " + library.path + ": " + library.error);
    }
    std::string error;
    AnyFunction address = findFunction(library.handle, name, error);
    if (!address)
        failToLoad("the port library " + library.path + " has no function " + name + ": " + error);
    slot = reinterpret_cast<Function>(address);
    return slot;
}

bool isTrue(std::uint32_t result) {
    return (result & 0xFFFFu) != 0;
}

} // namespace

void setLoadFailureHandler(LoadFailureHandler handler) {
    onLoadFailure = handler;
}

bool InitializeWinIo() {
    return isTrue(bound(initializeWinIoSlot, "InitializeWinIo")());
}

bool GetPortVal(std::uint16_t port, std::uint32_t *value, std::uint8_t size) {
    return isTrue(bound(getPortValSlot, "GetPortVal")(port, value, size));
}

bool SetPortVal(std::uint16_t port, std::uint32_t value, std::uint8_t size) {
    return isTrue(bound(setPortValSlot, "SetPortVal")(port, value, size));
}

void ShutdownWinIo() {
    bound(shutdownWinIoSlot, "ShutdownWinIo")();
}

} // namespace PortIo
