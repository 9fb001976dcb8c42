// What the library holds from InitializeWinIo to ShutdownWinIo, read by every call and changed
// by a start (start.cpp) or a stop; and the one place that decides how each port is reached.
#pragma once

#include "access_methods.h"
#include "port_list.h"

#include <atomic>
#include <cstdint>
#include <string>

struct Session {
    ParallelPorts ports;
    int portCount = 0;
    int devPortFd = -1;
    std::string devPortPath;
    // The kernel's lockdown mode when it is what refused /dev/port, for the reasons of the
    // ports that only /dev/port would reach.
    std::string devPortLockdown;
    std::uint32_t directEnd = 0; // the ports below it are reached by in and out
    bool started = false;
    // Every port below directEnd is reached by in and out, without looking further.
    bool everyPortDirect = false;
    // A child of fork made while a start or a stop was under way: what it holds is half made.
    bool forkedMidChange = false;
};

// Never destroyed: an application's atexit handler may stop the library after the
// destructors of this library's own objects have run.
extern Session &theSession;
inline Session &session() {
    return theSession;
}

// A call reads the session while no start or stop can change it: it counts itself in, and goes
// on unless a change is under way, two atomic operations and no system call. A start or a stop
// marks its change and waits for the calls counted in; a call that comes meanwhile waits for
// the change to end, on the session's lock.
extern std::atomic<int> callsInProgress;
extern std::atomic<bool> changeUnderWay;

class SessionReader {
public:
    SessionReader() {
        callsInProgress.fetch_add(1);
        if (changeUnderWay.load())
            waitForTheChange();
    }
    ~SessionReader() {
        if (m_afterAChange)
            endAfterTheChange();
        else
            callsInProgress.fetch_sub(1, std::memory_order_release);
    }
    SessionReader(const SessionReader &) = delete;
    SessionReader &operator=(const SessionReader &) = delete;

private:
    void waitForTheChange();
    void endAfterTheChange();
    bool m_afterAChange = false;
};

class SessionWriter {
public:
    SessionWriter();
    ~SessionWriter();
    SessionWriter(const SessionWriter &) = delete;
    SessionWriter &operator=(const SessionWriter &) = delete;
};

// InitializeWinIo's work, with a SessionWriter: its result, with the thread's reason set.
std::uint32_t startSession();
// ShutdownWinIo's, with a SessionWriter.
void stopSession();

Route routeTo(std::uint16_t port, bool write);

// The first parallel port the library serves, in the kernel's order; false when none.
bool firstServedPort(std::uint16_t &base);
