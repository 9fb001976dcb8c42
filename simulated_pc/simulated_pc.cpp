// A PC with one parallel port at 378-37A and a loopback plug in it, for trying the program
// without hardware. The plug wires data pins 2-6 (D0-D4) back to the status lines ERROR,
// SLCT, POUT, ACK and BUSY. Every other port reads FF and ignores writes, like an empty bus.
#include "winio.h"

namespace {

constexpr uint16_t dataPort = 0x378;
constexpr uint16_t statusPort = 0x379;
constexpr uint16_t controlPort = 0x37A;

// The port's registers keep their value for the life of the process, as a PC's would
// between two runs of a program that does not reset them.
uint8_t dataLatch = 0;
uint8_t controlLatch = 0;
bool started = false;

uint8_t statusLines() {
    // D0-D3 appear on status bits 3-6. BUSY (bit 7) is inverted by the port itself, so it
    // reads 1 while D4 is low, as on real hardware. Bits 0-2 are not wired.
    const uint8_t looped = static_cast<uint8_t>((dataLatch & 0x0F) << 3);
    const uint8_t busy = (dataLatch & 0x10) ? 0x00 : 0x80;
    return looped | busy;
}

} // namespace

extern "C" {

WINIO_EXPORT uint32_t WINIO_CALL InitializeWinIo(void) {
    started = true;
    return 1;
}

WINIO_EXPORT uint32_t WINIO_CALL GetPortVal(uint16_t port, uint32_t *value, uint8_t size) {
    if (!started || !value || size != 1)
        return 0;
    switch (port) {
    case dataPort:
        *value = dataLatch;
        break;
    case statusPort:
        *value = statusLines();
        break;
    case controlPort:
        *value = controlLatch;
        break;
    default:
        *value = 0xFF;
        break;
    }
    return 1;
}

WINIO_EXPORT uint32_t WINIO_CALL SetPortVal(uint16_t port, uint32_t value, uint8_t size) {
    if (!started || size != 1)
        return 0;
    if (port == dataPort)
        dataLatch = static_cast<uint8_t>(value);
    else if (port == controlPort)
        controlLatch = static_cast<uint8_t>(value);
    // The status register is read-only; writes to it and to empty ports go nowhere.
    return 1;
}

WINIO_EXPORT void WINIO_CALL ShutdownWinIo(void) {
    started = false;
}

} // extern "C"
