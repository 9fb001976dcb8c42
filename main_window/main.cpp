#include "frm_tarnwick.h"
#include "start_up.h"

#include <QApplication>

#include <cstdlib>

int main(int, char *argv[]) {
    setUpApplication();
    // The program takes no options, and Qt's own (-style, -stylesheet, -reverse, ...) would
    // redraw a window laid out to the pixel: Qt is shown the program's name alone.
    int argumentCount = 1;
    QApplication app(argumentCount, argv);

    FrmTarnwick window;
    if (!loadAndShow(window))
        return EXIT_FAILURE;
    const int status = QApplication::exec();
    return window.failed() ? EXIT_FAILURE : status;
}
