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
// Never destroyed: a ShutdownWinIo from an atexit handler may come after the destructors of
// this file's objects.
Library &library = *new Library;

InitializeWinIoFunction initializeWinIoSlot = nullptr;
GetPortValFunction getPortValSlot = nullptr;
SetPortValFunction setPortValSlot = nullptr;
ShutdownWinIoFunction shutdownWinIoSlot = nullptr;
// Optional, so looked up once, without failing when it is missing.
GetWinIoReasonFunction getWinIoReasonSlot = nullptr;
bool getWinIoReasonLookedUp = false;
GetWinIoFirstParallelPortFunction getWinIoFirstParallelPortSlot = nullptr;
bool getWinIoFirstParallelPortLookedUp = false;

// InitializeWinIo succeeded and ShutdownWinIo has not been called since: the library may hold a
// port driver, which must not be left loaded when the program ends.
bool started = false;

// A load failure is being reported, and the program ends once it has been: a close during the
// report (the end of the session) must neither load the library again nor stop it twice.
bool givenUp = false;

// More than any reason needs; a library that claims a longer one is cut there.
constexpr std::uint32_t longestReason = 64 * 1024;

[[noreturn]] void failToLoad(const std::string &message) {
    givenUp = true;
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

// A function the library need not have: null when it lacks it, and looked up once.
template <typename Function> Function optional(Function &slot, bool &lookedUp, const char *name) {
    if (!lookedUp && library.handle) {
        lookedUp = true;
        std::string missing;
        slot = reinterpret_cast<Function>(findFunction(library.handle, name, missing));
    }
    return slot;
}

// Before the program ends for a function the library lacks: a library already started is
// stopped, if it can be.
void stopStartedLibrary() {
    if (!started)
        return;
    started = false;
    std::string missing;
    if (!shutdownWinIoSlot)
        shutdownWinIoSlot = reinterpret_cast<ShutdownWinIoFunction>(
            findFunction(library.handle, "ShutdownWinIo", missing));
    if (shutdownWinIoSlot)
        shutdownWinIoSlot();
}

template <typename Function> Function bound(Function &slot, const char *name) {
    if (slot)
        return slot;
    if (!library.handle) {
        library = loadLibraryBesideExecutable(libraryFileName);
        if (!library.handle)
            failToLoad("cannot load the port library " + library.path + ": " + library.error +
                       (library.missing ? std::string("\n") + missingLibraryAdvice : ""));
    }
    std::string error;
    AnyFunction address = findFunction(library.handle, name, error);
    if (!address) {
        stopStartedLibrary();
        failToLoad("the port library " + library.path + " has no function " + name + ": " + error);
    }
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
    started = isTrue(bound(initializeWinIoSlot, "InitializeWinIo")());
    return started;
}

bool GetPortVal(std::uint16_t port, std::uint32_t *value, std::uint8_t size) {
    return isTrue(bound(getPortValSlot, "GetPortVal")(port, value, size));
}

bool SetPortVal(std::uint16_t port, std::uint32_t value, std::uint8_t size) {
    return isTrue(bound(setPortValSlot, "SetPortVal")(port, value, size));
}

void ShutdownWinIo() {
    // The failure already stopped a started library, and a library that could not be loaded
    // has nothing to stop.
    if (givenUp)
        return;
    const ShutdownWinIoFunction shutdown = bound(shutdownWinIoSlot, "ShutdownWinIo");
    started = false;
    shutdown();
}

std::string GetWinIoReason() {
    // Asked only after a call has failed, so the library is loaded by then; never load it here.
    if (!optional(getWinIoReasonSlot, getWinIoReasonLookedUp, "GetWinIoReason"))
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

std::optional<std::uint16_t> GetWinIoFirstParallelPort() {
    // Asked after InitializeWinIo has succeeded, so never the call that loads the library.
    const GetWinIoFirstParallelPortFunction ask =
        optional(getWinIoFirstParallelPortSlot, getWinIoFirstParallelPortLookedUp,
                 "GetWinIoFirstParallelPort");
    std::uint16_t base = 0;
    // The status register, at base+1, must be a port too.
    if (!ask || !isTrue(ask(&base)) || base == 0xFFFF)
        return std::nullopt;
    return base;
}

} // namespace PortIo
