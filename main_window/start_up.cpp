#include "start_up.h"

#include "frm_tarnwick.h"
#include "port_io.h"
#include "standard_error.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QStyle>
#include <QStyleFactory>

#include <cstring>

namespace {

// The port library is missing or broken: nothing else can be done, so say why and stop. What
// failed is the box's text, what to do about it below; a path is shown as it stands, never read
// as markup. The message is UTF-8 on every platform.
void reportLoadFailure(const char *message) {
    writeToStandardError(message);
    const QString text = QString::fromUtf8(message);
    const qsizetype firstLineEnd = text.indexOf(u'\n');
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Tarnwick"), text.left(firstLineEnd),
                    QMessageBox::Ok);
    if (firstLineEnd >= 0)
        box.setInformativeText(text.mid(firstLineEnd + 1));
    // The box's own text format reaches its text only, not what is below it: every label is set.
    for (QLabel *label : box.findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

void setUpApplication(const char *command) {
    // Wayland's app_id; on X11 the desktop matches the entry's StartupWMClass with the window's
    // WM_CLASS, which Qt takes from the command.
    const char *slash = std::strrchr(command, '/');
    const bool demo = std::strcmp(slash ? slash + 1 : command, "tarnwick-demo") == 0;
    QGuiApplication::setDesktopFileName(demo ? QStringLiteral(TARNWICK_DESKTOP_ID ".demo")
                                             : QStringLiteral(TARNWICK_DESKTOP_ID));
    if (QApplication::instance() &&
        QApplication::style()->name().compare(QStringLiteral("Fusion"), Qt::CaseInsensitive) == 0)
        return;
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

bool loadAndShow(FrmTarnwick &window) {
    PortIo::setLoadFailureHandler(reportLoadFailure);
    window.load();
    if (window.failed())
        return false;
    window.show();
    return true;
}
