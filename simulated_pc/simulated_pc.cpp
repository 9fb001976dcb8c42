// A PC with one parallel port at 378-37A and a loopback plug in it, for trying the program
// without hardware. The plug wires data pins 2-6 (D0-D4) back to the status lines ERROR,
// SLCT, POUT, ACK and BUSY. Every other port reads FF and ignores writes, like an empty bus.
#include "winio.h"
#include "winio_reason.h"

namespace {

constexpr uint16_t dataPort = 0x378;
constexpr uint16_t statusPort = 0x379;
constexpr uint16_t controlPort = 0x37A;

// The port's registers keep their value for the life of the process, as a PC's would
// between two runs of a program that does not reset them.
uint8_t dataLatch = 0;
uint8_t controlLatch = 0;
bool started = false;
const char *lastReason = ""; // why the last call failed, for GetWinIoReason

// Why a read or write is refused, or null when it may go ahead: the only ways a call fails.
const char *refusal(bool hasVariable, uint8_t size) {
    if (!started)
        return "the simulated PC is not started: InitializeWinIo comes first, and ShutdownWinIo "
               "stops it";
    if (size != 1)
        return "the simulated PC reads and writes one byte at a time: the size must be 1";
    if (!hasVariable)
        return "no variable to receive the value: its address is null";
    return nullptr;
}

uint8_t statusLines() {
    // D0-D3 appear on status bits 3-6. BUSY (bit 7) is inverted by the port itself, so it
    // reads 1 while D4 is low, as on real hardware. Bits 0-2 are not wired.
    const uint8_t looped = static_cast<uint8_t>((dataLatch & 0x0F) << 3);
    const uint8_t busy = (dataLatch & 0x10) ? 0x00 : 0x80;
    return looped | busy;
}

uint32_t refused(const char *reason) {
    lastReason = reason;
    return 0;
}

uint32_t done() {
    lastReason = "";
    return 1;
}

} // namespace

extern "C" {

WINIO_EXPORT uint32_t WINIO_CALL InitializeWinIo(void) {
    started = true;
    return done();
}

WINIO_EXPORT uint32_t WINIO_CALL GetPortVal(uint16_t port, uint32_t *value, uint8_t size) {
    if (const char *reason = refusal(value != nullptr, size))
        return refused(reason);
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
    return done();
}

WINIO_EXPORT uint32_t WINIO_CALL SetPortVal(uint16_t port, uint32_t value, uint8_t size) {
    if (const char *reason = refusal(true, size))
        return refused(reason);
    if (port == dataPort)
        dataLatch = static_cast<uint8_t>(value);
    else if (port == controlPort)
        controlLatch = static_cast<uint8_t>(value);
    // The status register is read-only; writes to it and to empty ports go nowhere.
    return done();
}

WINIO_EXPORT void WINIO_CALL ShutdownWinIo(void) {
    started = false;
}

// Its one parallel port, whatever the machine it runs on has.
WINIO_EXPORT uint32_t WINIO_CALL GetWinIoFirstParallelPort(uint16_t *base) {
    if (!base)
        return refused("no variable to receive the base address: its address is null");
    *base = dataPort;
    return done();
}

WINIO_EXPORT uint32_t WINIO_CALL GetWinIoReason(char *text, uint32_t size) {
    return copyWinIoReason(lastReason, text, size);
}

} // extern "C"
