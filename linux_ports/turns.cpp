/*
 * Serves callers in ticket order: takeTurn draws a ticket and sleeps until serving reaches it, and
 * endTurn, called only after takeTurn returned true, moves serving on.
 */
#include "turns.h"

#include "claim.h"

#include <cerrno>

bool takeTurn(Turns &turns, Deadline &deadline) {
    pthread_mutex_lock(&turns.lock);
    const unsigned ticket = turns.issued;
    // Unsigned subtraction stays right when the counters wrap; with at most 64 tickets
    // outstanding, no two share a givenUp slot.
    bool served = ticket - turns.serving < Turns::most;
    if (served)
        ++turns.issued;
    while (served && turns.serving != ticket) {
        if (pthread_cond_clockwait(&turns.changed, &turns.lock, CLOCK_MONOTONIC,
                                   &deadline.time()) == ETIMEDOUT &&
            turns.serving != ticket) {
            turns.givenUp[ticket % Turns::most] = true;
            served = false;
        }
    }
    pthread_mutex_unlock(&turns.lock);
    return served;
}

void endTurn(Turns &turns) {
    pthread_mutex_lock(&turns.lock);
    ++turns.serving;
    // Steps over abandoned tickets, or serving would stop at one that nobody ends.
    while (turns.serving != turns.issued && turns.givenUp[turns.serving % Turns::most]) {
        turns.givenUp[turns.serving % Turns::most] = false;
        ++turns.serving;
    }
    pthread_cond_broadcast(&turns.changed);
    pthread_mutex_unlock(&turns.lock);
}
