// The simulated PC as its users rely on it: a parallel port at 378-37A with a loopback plug,
// an empty bus elsewhere, byte access only, nothing before InitializeWinIo or after
// ShutdownWinIo.
#include "port_library_model.h"

#include <initializer_list>

namespace {

bool started = false;
std::uint8_t data = 0;
std::uint8_t control = 0;

std::uint8_t status() {
    std::uint8_t lines = 0;
    if (data & 0x01)
        lines |= 0x08; // ERROR
    if (data & 0x02)
        lines |= 0x10; // SLCT
    if (data & 0x04)
        lines |= 0x20; // POUT
    if (data & 0x08)
        lines |= 0x40; // ACK
    if (!(data & 0x10))
        lines |= 0x80; // BUSY, inverted by the port
    return lines;
}

} // namespace

void modelReset(const PortLibrary &library) {
    library.initialize();
    library.set(0x378, 0, 1);
    library.set(0x37A, 0, 1);
    library.shutdown();
    started = false;
    data = 0;
    control = 0;
}

bool modelInitialize() {
    started = true;
    return true;
}

bool modelGet(std::uint16_t port, bool hasValue, std::uint8_t size, std::uint8_t &byte) {
    if (!started || !hasValue || size != 1)
        return false;
    byte = port == 0x378 ? data : port == 0x379 ? status() : port == 0x37A ? control : 0xFF;
    return true;
}

bool modelSet(std::uint16_t port, std::uint32_t value, std::uint8_t size) {
    if (!started || size != 1)
        return false;
    if (port == 0x378)
        data = static_cast<std::uint8_t>(value);
    else if (port == 0x37A)
        control = static_cast<std::uint8_t>(value);
    return true;
}

void modelShutdown() {
    started = false;
}

// Nothing but the program reaches a simulated PC.
void modelEvent(std::uint8_t) {}

bool modelAgrees(const PortLibrary &library) {
    if (!started) {
        std::uint32_t value = 0;
        return library.get(0x378, &value, 1) == 0 && library.set(0x378, 0, 1) == 0;
    }
    for (const std::uint16_t port : {0x378, 0x379, 0x37A}) {
        std::uint32_t value = 0;
        std::uint8_t expected = 0;
        modelGet(port, true, 1, expected);
        if (library.get(port, &value, 1) != 1 || (value & 0xFF) != expected)
            return false;
    }
    return true;
}

const char *modelDeviceFolder() {
    return "/dev/"; // a simulation needs no device at all
}
