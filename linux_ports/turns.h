// The calls of one process on a parallel port, one at a time, in the order they came: each
// takes a ticket and waits for its turn, a while at most. Threads share the port's device, its
// claim and its lock (flock is per open file), so the device's lock cannot keep them apart; and
// a plain mutex would let a thread that lets go take it again at once, while another waits out
// its bound. The uncontended way costs no system call.
#pragma once

#include <pthread.h>

class Deadline;

struct Turns {
    static constexpr unsigned most = 64; // calls waiting at once; more fail at once
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    unsigned issued = 0;
    unsigned serving = 0;
    bool givenUp[most] = {}; // by ticket: a waiter whose time ran out, skipped at its turn
};

// Waits for this call's turn until deadline; false when it did not come.
bool takeTurn(Turns &turns, Deadline &deadline);
void endTurn(Turns &turns);
