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

timespec claimDeadline();

// Claims port once no other user of this library and no other program holds it, looking
// until deadline. Empty on success: the kernel's claim is made and the library's other users
// are kept away, until keepForTheRun or releasePort. Otherwise why not, ending in then; held
// says whether another holds it.
std::string claimPort(ParallelPort &port, const timespec &deadline, const char *then, bool &held);

// After claimPort: the kernel's claim stays until the device is closed, and the library's other
// users may look again (they find the port held).
void keepForTheRun(ParallelPort &port);

// After claimPort: lets go of the kernel's claim, then of the library's other users. False
// with errno set when the kernel refused to let go.
bool releasePort(ParallelPort &port);
