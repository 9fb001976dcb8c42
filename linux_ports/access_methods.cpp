#include "access_methods.h"

#include "claim.h"
#include "hardware.h"
#include "reasons.h"
#include "session.h"
#include "thread_state.h"

#include <cerrno>
#include <cstring>
#include <linux/ioctl.h>
#include <linux/ppdev.h>
#include <unistd.h>

namespace {

// The start that gained the I/O privilege; each thread keeps the one it has its own from.
unsigned privilegedStart = 0;
std::uint32_t privilegeEnd = 0;

// A thread that was running before the start has no privilege of its own yet, and an in or
// out there would end the process.
bool haveThePrivilege(ThreadState &thread) {
    if (thread.privilegedStart == privilegedStart)
        return true;
    if (grantDirectAccess() < privilegeEnd)
        return fail(std::string("this thread cannot gain the I/O privilege for in and out: ") +
                    std::strerror(errno)) != 0;
    thread.privilegedStart = privilegedStart;
    return true;
}

bool inOutClaim(const Route &) {
    return haveThePrivilege(thisThread());
}

bool directRegisterRead(const Route &route, std::uint8_t &value) {
    directRead(route.where, value);
    return true;
}

bool directRegisterWrite(const Route &route, std::uint8_t value) {
    directWrite(route.where, value);
    return true;
}

std::string inOutName(const Route &) {
    return "in/out";
}

bool claimForTheCall(const Route &route) {
    bool held = false;
    Deadline deadline;
    const std::string problem = claimPort(*route.port, deadline, "try again", held);
    return problem.empty() || fail(problem) != 0;
}

bool releaseAfterTheCall(const Route &route) {
    return releasePort(*route.port);
}

// ppdev has no request that writes the status register: routes send that write elsewhere.
constexpr unsigned long ppdevReadRequests[registerCount] = {PPRDATA, PPRSTATUS, PPRCONTROL};
constexpr unsigned long ppdevWriteRequests[registerCount] = {PPWDATA, 0, PPWCONTROL};

// PPRCONTROL shows the four output lines only: a read adds the direction last set. Bits 4, 6
// and 7 are the kernel's: a read shows 0.
bool ppdevRead(const Route &route, std::uint8_t &value) {
    const ParallelPort &port = *route.port;
    unsigned char byte = 0;
    if (ppdevRequest(port.fd, ppdevReadRequests[route.where], &byte) != 0)
        return false;
    if (route.where == controlOffset)
        byte = (byte & controlLines) | (port.userLines > 0 ? port.userLines & dataInputBit : 0);
    value = byte;
    return true;
}

// PPWCONTROL sets the four output lines, and with bit 5 set it turns the data lines to input
// but never back: the direction goes through PPDATADIR, both ways. A write leaves bits 4, 6
// and 7 as the kernel has them.
bool ppdevWrite(const Route &route, std::uint8_t value) {
    if (route.where == controlOffset)
        return setLines(*route.port, value & (controlLines | dataInputBit));
    unsigned char byte = value;
    return ppdevRequest(route.port->fd, ppdevWriteRequests[route.where], &byte) == 0;
}

std::string parallelPortName(const Route &route) {
    return route.port->path;
}

// /dev/port is the I/O space as a file: the byte at offset n is port n. A transfer of no byte
// sets no errno of its own.
bool devPortRead(const Route &route, std::uint8_t &value) {
    unsigned char byte = 0;
    const ssize_t done = pread(route.fd, &byte, 1, route.where);
    if (done != 1) {
        errno = done == 0 ? ENODATA : errno;
        return false;
    }
    value = byte;
    return true;
}

bool devPortWrite(const Route &route, std::uint8_t value) {
    const ssize_t done = pwrite(route.fd, &value, 1, route.where);
    if (done != 1)
        errno = done == 0 ? ENODATA : errno;
    return done == 1;
}

std::string devPortName(const Route &) {
    return session().devPortPath;
}

[[gnu::noinline]] std::uint32_t failedAccess(const Route &route, bool write, int error) {
    return fail(std::string(write ? "writing it" : "reading it") + " through " +
                route.method->device(route) + ": " + std::strerror(error));
}

[[gnu::noinline]] std::uint32_t failedRelease(const Route &route, bool write, int error) {
    return fail(std::string(write ? "written" : "read") + ", but letting go of the port through " +
                route.method->device(route) + " failed: " + std::strerror(error));
}

// Every other access: the route's claim, the access, the route's release.
[[gnu::noinline]] std::uint32_t reachAlong(const Route &route, ThreadState &thread,
                                           std::uint16_t port, bool write, std::uint8_t &byte) {
    if (!route.method)
        return fail(!route.refusal.empty() ? std::string(route.refusal) : unreachable(port, write));
    if (route.method->claim && !route.method->claim(route))
        return 0;
    const bool done = write ? route.method->write(route, byte) : route.method->read(route, byte);
    const int error = errno;
    const bool released = !route.method->release || route.method->release(route);
    if (!done)
        return failedAccess(route, write, error);
    if (!released)
        return failedRelease(route, write, errno);
    thread.reasonLength = 0;
    return 1;
}

} // namespace

const AccessMethod inOut = {inOutClaim, nullptr, directRegisterRead, directRegisterWrite,
                            inOutName};
const AccessMethod ppdevForTheCall = {claimForTheCall, releaseAfterTheCall, ppdevRead, ppdevWrite,
                                      parallelPortName};
const AccessMethod devPort = {nullptr, nullptr, devPortRead, devPortWrite, devPortName};
const AccessMethod devPortForTheCall = {claimForTheCall, releaseAfterTheCall, devPortRead,
                                        devPortWrite, devPortName};

void grantedDirectAccess(std::uint32_t end) {
    ++privilegedStart;
    privilegeEnd = end;
    thisThread().privilegedStart = privilegedStart;
}

bool setLines(ParallelPort &port, std::uint8_t lines) {
    int input = (lines & dataInputBit) ? 1 : 0;
    if (ppdevRequest(port.fd, PPDATADIR, &input) != 0)
        return false;
    const int direction = lines & dataInputBit;
    port.userLines = (port.userLines < 0 ? 0x0C : port.userLines & controlLines) | direction;
    unsigned char byte = lines & controlLines;
    if (ppdevRequest(port.fd, PPWCONTROL, &byte) != 0)
        return false;
    port.userLines = byte | direction;
    return true;
}

std::uint32_t reach(std::uint16_t port, bool write, std::uint8_t &byte) {
    // The direct path first, a few instructions beside in or out.
    ThreadState &thread = thisThread();
    const Session &running = session();
    if (running.everyPortDirect && port < running.directEnd &&
        thread.privilegedStart == privilegedStart) {
        if (write)
            directWrite(port, byte);
        else
            directRead(port, byte);
        thread.reasonLength = 0;
        return 1;
    }
    return reachAlong(routeTo(port, write), thread, port, write, byte);
}
