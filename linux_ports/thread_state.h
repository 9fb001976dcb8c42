// What the library keeps for each thread, reached once on the path of a call: the start whose
// I/O privilege the thread has gained (the kernel gives it to each thread on its own), and why
// the thread's last call failed, for GetWinIoReason.
#pragma once

#include <cstdint>

struct ThreadState {
    unsigned privilegedStart;
    std::uint32_t reasonLength;
    char reasonText[8192]; // more than any reason needs; a longer one is cut
};

// The calling thread's. Nothing here has a destructor: exit() runs the main thread's
// thread-local destructors before the application's atexit handlers, and a handler may still
// call into the library.
ThreadState &thisThread();
