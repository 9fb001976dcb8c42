#include "frm_tarnwick.h"
#include "port_io.h"

#include <QApplication>
#include <QMessageBox>
#include <QStyleFactory>

#include <cstdlib>

namespace {

// The port library is missing or broken: nothing else can be done, so say why and stop.
void reportLoadFailure(const char *message) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Tarnwick"),
                    QString::fromLocal8Bit(message), QMessageBox::Ok);
    box.exec();
}

} // namespace

int main(int, char *argv[]) {
    // The window is drawn to fixed pixel sizes; a style with larger indicators would clip it.
    // Set before the application exists, so that no other style is made first.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The program takes no options, and Qt's own (-style, -stylesheet, -reverse, ...) would
    // redraw a window laid out to the pixel: Qt is shown the program's name alone.
    int argumentCount = 1;
    QApplication app(argumentCount, argv);
    PortIo::setLoadFailureHandler(reportLoadFailure);

    FrmTarnwick window;
    window.load();
    if (window.failed())
        return EXIT_FAILURE;
    window.show();
    const int status = QApplication::exec();
    return window.failed() ? EXIT_FAILURE : status;
}
