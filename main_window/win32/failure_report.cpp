/*
 * Writes a failure to standard error before the message box blocks; a load failure is first split
 * into message and reason.
 */
#include "failure_report.h"

#include "standard_error.h"
#include "utf16.h"

void reportFailure(HWND owner, const std::string &message, const std::string &reason) {
    // Standard error too, for whoever started the program from a console or a script.
    writeToStandardError(reason.empty() ? message : message + "\n" + reason);
    // A blank line parts the two here; on standard error it would print as a bare prefix.
    const std::wstring text = fromUtf8(reason.empty() ? message : message + "\n\n" + reason);
    MessageBoxW(owner, text.c_str(), L"Tarnwick",
                MB_OK | MB_ICONHAND | (owner ? MB_APPLMODAL : MB_TASKMODAL));
}

void reportLoadFailure(const char *message) {
    const std::string text(message);
    const std::size_t firstLineEnd = text.find('\n');
    // With no newline, firstLineEnd is npos and the whole text becomes the message.
    reportFailure(nullptr, text.substr(0, firstLineEnd),
                  firstLineEnd == std::string::npos ? std::string()
                                                    : text.substr(firstLineEnd + 1));
}
