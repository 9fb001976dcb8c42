#include "port_io.h"

#include "library.h"
#include "winio.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace PortIo {
namespace {

constexpr const char *libraryFileName = "WinIo.dll";

LoadFailureHandler onLoadFailure = nullptr;
Library library;

InitializeWinIoFunction initializeWinIoSlot = nullptr;
GetPortValFunction getPortValSlot = nullptr;
SetPortValFunction setPortValSlot = nullptr;
ShutdownWinIoFunction shutdownWinIoSlot = nullptr;
// Optional, so looked up once, without failing when it is missing.
GetWinIoReasonFunction getWinIoReasonSlot = nullptr;
bool getWinIoReasonLookedUp = false;

// More than any reason needs; a library that claims a longer one is cut there.
constexpr std::uint32_t longestReason = 64 * 1024;

[[noreturn]] void failToLoad(const std::string &message) {
    if (onLoadFailure) {
        onLoadFailure(message.c_str());
    } else {
        std::fprintf(stderr, "%s\n", message.c_str());
        std::fflush(stderr);
    }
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

std::string GetWinIoReason() {
    // Asked only after a call has failed, so the library is loaded by then; never load it here.
    if (!library.handle)
        return std::string();
    if (!getWinIoReasonLookedUp) {
        getWinIoReasonLookedUp = true;
        std::string missing;
        getWinIoReasonSlot = reinterpret_cast<GetWinIoReasonFunction>(
            findFunction(library.handle, "GetWinIoReason", missing));
    }
    if (!getWinIoReasonSlot)
        return std::string();
    std::vector<char> text(256);
    const std::uint32_t length = getWinIoReasonSlot(text.data(), std::uint32_t(text.size()));
    if (length >= text.size()) {
        text.assign(std::min(length, longestReason) + 1, '\0');
        getWinIoReasonSlot(text.data(), std::uint32_t(text.size()));
    }
    // Up to the first NUL, whatever length the library claimed.
    text.back() = '\0';
    return std::string(text.data());
}

} // namespace PortIo
