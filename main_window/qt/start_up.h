// How the program starts: main, the tests and the benchmarks all start the window this way, so
// that what they test and measure is what users run.
#pragma once

class FrmTarnwick;

// The application as the window is drawn for: the Fusion style, whose indicators fit the
// window's pixel sizes, with outlines that stay visible on a dark colour scheme. Called before the
// QApplication exists, it spares the making of the platform's own style first; called after, it
// replaces that style. Also the desktop entry the window belongs to, by the command that started
// it, as the entries run them: tarnwick-demo's window is the demo's entry, any other the
// program's.
void setUpApplication(const char *command = "tarnwick");

// The load step, then the window shown unless the load closed it. False when the load failed,
// which has then been reported. A missing or broken port library is reported in a message box.
bool loadAndShow(FrmTarnwick &window);
