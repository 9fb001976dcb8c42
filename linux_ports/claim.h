// The claim of a parallel port: for one call, or at the start for the whole run (claim.cpp
// says how it keeps to the kernel's rules).
#pragma once

#include "parallel_port.h"

#include <ctime>
#include <string>

// How long a call, or a start for all its ports together, waits for another holder to let go:
// about two seconds; the sandboxed build, which tests wait on, sets its own.
constexpr long claimWaitMilliseconds = LINUX_PORTS_CLAIM_WAIT_MS;
std::string claimWaitText(); // "2 seconds"

// The end of that wait, read from the clock only when a wait begins: on some kernels, the
// emulated PC's among them, reading the clock is a system call.
class Deadline {
public:
    const timespec &time();

private:
    timespec m_time = {};
    bool m_set = false;
};

// Claims port once no other user of this library and no other program holds it, looking
// until deadline. Empty on success: the kernel's claim is made and the library's other users
// are kept away, until keepForTheRun or releasePort. Otherwise why not, ending in then; held
// says whether another holds it.
std::string claimPort(ParallelPort &port, Deadline &deadline, const char *then, bool &held);

// After claimPort: the kernel's claim stays until the device is closed, and the library's other
// users may look again (they find the port held).
void keepForTheRun(ParallelPort &port);

// After claimPort: lets go of the kernel's claim, then of the library's other users. False
// with errno set when the kernel refused to let go.
bool releasePort(ParallelPort &port);
