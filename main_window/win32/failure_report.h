// How the program reports a failure that ends it: on standard error, then in Windows' own
// message box, with the stop icon and OK, which waits for the answer.
#pragma once

#include <windows.h>

#include <string>

// message is what failed; reason, shown below it, what the library or the system said and what
// to do about it, and may be empty. Both UTF-8. The box belongs to owner, which it keeps the
// user from while it is up; with no owner, it keeps the user from every window of the thread.
void reportFailure(HWND owner, const std::string &message, const std::string &reason);

// The binding's report of a library that cannot be loaded or lacks a function: its first line
// is what failed, the rest what to do about it.
void reportLoadFailure(const char *message);
