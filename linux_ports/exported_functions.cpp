// Real I/O ports on Linux. A process with the I/O privilege reaches every port with in and out
// instructions, at the cost of the bus cycle alone. Without it, the registers of a parallel
// port go through the kernel's parallel port driver (ppdev), which needs no root, only the
// right to open /dev/parportN (the lp group on Debian); every other port, and a write to a
// status register, goes through /dev/port, which only root may open. A parallel port is
// shared with other programs and the kernel's printer driver: claim.cpp says how.
//
// The exported functions, as winio.h describes them: each checks its arguments, then works
// under the session's lock (session.h), so that any thread may call at any time.
#include "access_methods.h"
#include "reasons.h"
#include "session.h"
#include "winio.h"
#include "winio_reason.h"

#include <string>

extern "C" {

WINIO_EXPORT uint32_t WINIO_CALL InitializeWinIo(void) {
    const SessionWriter writer;
    return startSession();
}

WINIO_EXPORT uint32_t WINIO_CALL GetPortVal(uint16_t port, uint32_t *value, uint8_t size) {
    if (!value)
        return fail("GetPortVal(" + hex(port) + "): no variable to read the byte into");
    if (size != 1)
        return fail("GetPortVal(" + hex(port) + ", size " + std::to_string(size) +
                    "): only a byte at a time (size 1) can be read");
    uint8_t byte = 0;
    const SessionReader reader;
    if (!reach(port, false, byte))
        return 0;
    *value = byte;
    return 1;
}

WINIO_EXPORT uint32_t WINIO_CALL SetPortVal(uint16_t port, uint32_t value, uint8_t size) {
    if (size != 1)
        return fail("SetPortVal(" + hex(port) + ", size " + std::to_string(size) +
                    "): only a byte at a time (size 1) can be written");
    uint8_t byte = static_cast<uint8_t>(value);
    const SessionReader reader;
    return reach(port, true, byte);
}

WINIO_EXPORT uint32_t WINIO_CALL GetWinIoReason(char *text, uint32_t size) {
    return copyWinIoReason(lastReason(), text, size);
}

WINIO_EXPORT uint32_t WINIO_CALL GetWinIoFirstParallelPort(uint16_t *base) {
    if (!base)
        return fail("GetWinIoFirstParallelPort: no variable to put the base address in");
    const SessionReader reader;
    const Session &running = session();
    if (!running.started)
        return fail(unreachable(0, false));
    if (firstServedPort(*base))
        return succeed();
    if (running.portCount == 0)
        return fail("no parallel port was found at the start");
    if (running.ports[0].parentsClaim)
        return fail("no parallel port can be used: they are claimed for the run by the process "
                    "that started the library, of which this one is a child (fork)");
    return fail("no parallel port can be used: " + running.ports[0].refusal);
}

WINIO_EXPORT void WINIO_CALL ShutdownWinIo(void) {
    const SessionWriter writer;
    stopSession();
}

} // extern "C"
