// What the library holds from InitializeWinIo to ShutdownWinIo: its start, its stop, and the
// one place that decides how each port is reached. Calls read it under the session's read
// lock; a start and a stop change it under its write lock.
#pragma once

#include "access_methods.h"
#include "port_list.h"

#include <pthread.h>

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
Session &session();

// Held for the whole of a call, or of a start or a stop. The read lock costs no system call
// unless a start or a stop waits.
struct SessionReader {
    SessionReader();
    ~SessionReader();
};
struct SessionWriter {
    SessionWriter();
    ~SessionWriter();
};

// InitializeWinIo's work, with the writer held: its result, with the thread's reason set.
std::uint32_t startSession();
// ShutdownWinIo's, with the writer held.
void stopSession();

Route routeTo(std::uint16_t port, bool write);

// The first parallel port the library serves, in the kernel's order; false when none.
bool firstServedPort(std::uint16_t &base);
