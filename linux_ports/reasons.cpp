/*
 * Keeps the outcome of a call in the calling thread's own state and words the reasons for failure.
 * A call ends through succeed or fail, whose return value (1 or 0) is its result, and lastReason
 * then reads back what they left. The other functions build text only, and unreachable draws its
 * text from the session's state.
 */
#include "reasons.h"

#include "parallel_port.h"
#include "session.h"
#include "thread_state.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

std::uint32_t succeed() {
    thisThread().reasonLength = 0;
    return 1;
}

// Text longer than the buffer is cut, not refused. The bytes carry no terminator, so reasonLength
// alone says where they end.
std::uint32_t fail(std::string_view text) {
    ThreadState &thread = thisThread();
    std::size_t length = std::min(text.size(), sizeof thread.reasonText);
    // A cut inside a character would leave a text that is no longer UTF-8.
    while (length > 0 && length < text.size() &&
           (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    std::memcpy(thread.reasonText, text.data(), length);
    thread.reasonLength = static_cast<std::uint32_t>(length);
    return 0;
}

// The view points into the thread's own buffer: the next succeed or fail on this thread changes
// what it shows.
std::string_view lastReason() {
    const ThreadState &thread = thisThread();
    return std::string_view(thread.reasonText, thread.reasonLength);
}

std::string describe(const std::string &path, int error, const char *remedy) {
    std::string line = path + ": " + std::strerror(error);
    if (remedy)
        line += std::string(" (") + remedy + ")";
    return line;
}

// The cast matters: isspace is undefined for a negative char, which a byte above 7F can be.
std::string withoutTrailingSpace(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

// Upper case without a prefix: 888 gives "378". Twelve bytes hold the eight digits of a 32-bit
// number and the terminator.
std::string hex(unsigned number) {
    char text[12];
    std::snprintf(text, sizeof text, "%X", number);
    return text;
}

std::string unreachable(std::uint16_t port, bool write) {
    const Session &running = session();
    // Tested before started, which the fork handler clears as well: the other way round, this
    // reason would never be given.
    if (running.forkedMidChange)
        return "this process was forked while another thread of its parent started or stopped "
               "the library: call InitializeWinIo to start it here";
    if (!running.started)
        return "the library is not started: InitializeWinIo has not succeeded, or "
               "ShutdownWinIo has been called since";
    const std::string lockdown = "the kernel is locked down (" + running.devPortLockdown +
                                 "), which refuses /dev/port even to root";
    std::string registers;
    for (int i = 0; i < running.portCount; ++i) {
        const ParallelPort &parallel = running.ports[i];
        if (write && port == parallel.base + statusOffset) {
            const std::string start = "the status register of the parallel port at " +
                                      hex(parallel.base) + ": ppdev cannot write it, and ";
            if (!parallel.ioAddress)
                return start + "that port has no address in the PC's I/O space";
            if (!running.devPortLockdown.empty())
                return start + lockdown;
            return start + "only root may write it, through /dev/port";
        }
        // A base of 378 adds "378-37A".
        registers += (registers.empty() ? "" : ", ") + hex(parallel.base) + "-" +
                     hex(parallel.base + registerCount - 1u);
    }
    const std::string what = registers.empty()
                                 ? "no access to this port"
                                 : "not a register of a parallel port (" + registers + ")";
    // routeTo sends ports below directEnd to in and out, so one without a route lies at or above
    // it.
    if (running.directEnd > 0)
        return what + ": the I/O privilege covers the ports below " + hex(running.directEnd) +
               " only, and /dev/port is not open";
    if (!running.devPortLockdown.empty())
        return what + ", and /dev/port is not open: " + lockdown;
    return what + ", and /dev/port is not open: only root may reach other ports";
}
