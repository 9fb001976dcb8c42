// The program's one window on Windows, FrmTarnwick, made of Windows' own controls over the
// window logic both windows share (layout.h, commands.h, hex_text.h, label_colour.h). main, the
// tests and the benchmarks all start it through these three calls, so that what they test and
// measure is what users run.
#pragma once

#include <windows.h>

// Creates the window hidden, runs the load step (port access started, the library's first
// parallel port in the address boxes, both registers read) and shows the window with show
// unless the load closed it. Null when the start failed, which has then been reported. The
// window lives until it is closed; each start makes a new one, in the same process too.
HWND startFrmTarnwick(HINSTANCE instance, int show);

// Hands one message on as the program's loop does: to the window's keyboard handling first (Tab,
// the access keys, Enter), else to the window it is for.
void dispatchFrmTarnwickMessage(MSG &message);

// The message loop, until the window has closed: its close posts WM_QUIT with the program's
// exit status, 0, or 1 after a failure was reported, which this returns.
int runFrmTarnwick();
