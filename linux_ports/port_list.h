// The parallel ports the kernel has, found and opened apart from any I/O on them: each one's
// device (under either name udev gives it), its base address and the file that names its
// holder.
#pragma once

#include "parallel_port.h"
#include "reasons.h"

#include <array>

// Every device and /proc or /sys path starts here: a folder of plain files in the sandboxed
// build, for tests on the machine that builds; nothing in the real library.
inline constexpr char deviceRoot[] = LINUX_PORTS_DEVICE_ROOT;

// ppdev numbers its devices by the kernel's port number, which ranges below this.
constexpr int parallelPortCount = 16;
using ParallelPorts = std::array<ParallelPort, parallelPortCount>;

// Opens the ports the kernel has into ports, in its order, and returns how many. A port that
// is there but cannot be used adds a problem; no port at all adds one that says what to look
// for. A port without an address in the PC's I/O space is given one of its own where no
// parallel port ever is: the first at 0-2, the next at 8-A, and so on.
int openParallelPorts(ParallelPorts &ports, Problems &problems);
