// Who holds a parallel port, as the kernel names it in its devices/active file, and what would
// make it let go.
#pragma once

#include "parallel_port.h"

#include <string>

// The holder's name, or nothing when nobody holds the port or the kernel cannot say. Every
// ppdev device of a port has the same name (ppdevN): it cannot tell another program from this
// one.
std::string holderOf(const ParallelPort &port);

// The kernel's printer driver (its device is named lp, whichever /dev/lpN it serves), which
// lets go of the port at the end of its current write() when a claim waits for it.
bool isPrinterDriver(const std::string &holder);

// "is held by ...: what would make it let go, then <then>"; for no holder, that the wait for
// the port ran out.
std::string heldBy(const std::string &holder, const char *then);
