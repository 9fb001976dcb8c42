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

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    // The window is drawn to fixed pixel sizes; a style with larger indicators would clip it.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    PortIo::setLoadFailureHandler(reportLoadFailure);

    FrmTarnwick window;
    window.load();
    if (window.failed())
        return EXIT_FAILURE;
    window.show();
    const int status = QApplication::exec();
    return window.failed() ? EXIT_FAILURE : status;
}
