#include "frm_tarnwick.h"
#include "session_end.h"
#include "standard_error.h"
#include "start_up.h"

#include <QApplication>

#include <cstdlib>
#include <string>

namespace {

QtMessageHandler qtMessageHandler = nullptr;

// While the application is made: when no platform plugin reaches a display, Qt ends the
// program with a fatal message that sends the user to reinstall it, and aborts, leaving a core.
// Say plainly that there is no display, and which was tried, and end with status 1. Qt's own
// warnings before it, which name the plugin and what it tried, go out as they are.
void reportNoDisplay(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (type != QtFatalMsg) {
        qtMessageHandler(type, context, message);
        return;
    }
    const char *x11 = std::getenv("DISPLAY");
    std::string tried = x11 && *x11 ? std::string("DISPLAY=") + x11 : "DISPLAY is not set";
    if (const char *wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland)
        tried += std::string(", WAYLAND_DISPLAY=") + wayland;
    writeToStandardError("no display could be reached (" + tried + "), so the window cannot open");
    std::_Exit(EXIT_FAILURE);
}

} // namespace

int main(int, char *argv[]) {
    setUpApplication(argv[0]);
    // The program takes no options, and Qt's own (-style, -stylesheet, -reverse, ...) would
    // redraw a window laid out to the pixel: Qt is shown the program's name alone.
    int argumentCount = 1;
    qtMessageHandler = qInstallMessageHandler(reportNoDisplay);
    QApplication app(argumentCount, argv);
    qInstallMessageHandler(qtMessageHandler);

    FrmTarnwick window;
    closeAtSessionEnd(window);
    if (!loadAndShow(window))
        return EXIT_FAILURE;
    const int status = QApplication::exec();
    return window.failed() ? EXIT_FAILURE : status;
}
