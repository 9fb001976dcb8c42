// What the program says on standard error, for whoever started it from a terminal or a script:
// every line after the program's name, as command-line tools write theirs.
#pragma once

#include <string>

// Writes each line of text (UTF-8, on every platform) as "tarnwick: LINE", and flushes, so that the
// lines are out before a message box waits for its answer or the process ends.
void writeToStandardError(const std::string &text);
