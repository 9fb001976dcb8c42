/*
 * Gives each thread its own record, zeroed at first, without locking.
 */
#include "thread_state.h"

namespace {

thread_local ThreadState state;

} // namespace

ThreadState &thisThread() {
    return state;
}
