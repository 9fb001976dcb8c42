// The end of the user's session is a close: the window closes as its close box closes it, so
// that the close step stops the port library before the process ends. That end is SIGTERM (a
// logout, kill, a service manager), SIGHUP (the terminal gone) or SIGINT (Ctrl+C).
#pragma once

class QWidget;

// From here on, the end of the session closes the window: a message box that waits for its OK
// goes (its report then closes the window itself), and the window closes. Once the close step
// has begun, however it came, an end of the session ends the program at once, by its signal: a
// close that hangs in the port library still ends at a second Ctrl+C or SIGTERM.
void closeAtSessionEnd(QWidget &window);
