#include "start_up.h"

#include "colour_scheme.h"
#include "failure_report.h"
#include "frm_tarnwick.h"
#include "port_io.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleOption>

#include <cstring>

namespace {

// Fusion draws the outlines of check boxes, text boxes and buttons a little darker than the
// window's background, so on a black one they vanish, black on black, and an unchecked box or
// an empty text box with them. On a dark scheme these outlines are drawn from the scheme's
// text colour instead: Fusion darkens the colour it is given as the background, and is given
// one that it darkens to about the text's own.
class SchemeFusionStyle : public QProxyStyle {
public:
    SchemeFusionStyle()
        : QProxyStyle(QStringLiteral("Fusion")) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override {
        const bool outlined = element == PE_IndicatorCheckBox || element == PE_FrameLineEdit ||
                              element == PE_PanelButtonCommand;
        if (!outlined || !isDarkScheme(option->palette)) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // Only the colour is changed: the option's kind (a check box's state, a frame's width)
        // goes through as it came.
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option))
            drawOutlined(element, *button, painter, widget);
        else if (const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option))
            drawOutlined(element, *frame, painter, widget);
        else
            drawOutlined(element, *option, painter, widget);
    }

private:
    template <typename Option>
    void drawOutlined(PrimitiveElement element, const Option &option, QPainter *painter,
                      const QWidget *widget) const {
        Option visible(option);
        visible.palette.setColor(QPalette::Window,
                                 option.palette.color(QPalette::WindowText).lighter(140));
        QProxyStyle::drawPrimitive(element, &visible, painter, widget);
    }
};

// The port library is missing or broken: nothing else can be done, so say why and stop. What
// failed is the box's text, what to do about it below; a path is shown as it stands, never read
// as markup. The message is UTF-8 on every platform.
void reportLoadFailure(const char *message) {
    const QString text = QString::fromUtf8(message);
    const qsizetype firstLineEnd = text.indexOf(u'\n');
    reportFailure(nullptr, text.left(firstLineEnd),
                  firstLineEnd < 0 ? QString() : text.mid(firstLineEnd + 1));
}

} // namespace

void setUpApplication(const char *command) {
    // Wayland's app_id; on X11 the desktop matches the entry's StartupWMClass with the window's
    // WM_CLASS, which Qt takes from the command.
    const char *slash = std::strrchr(command, '/');
    const bool demo = std::strcmp(slash ? slash + 1 : command, "tarnwick-demo") == 0;
    QGuiApplication::setDesktopFileName(demo ? QStringLiteral(TARNWICK_DESKTOP_ID ".demo")
                                             : QStringLiteral(TARNWICK_DESKTOP_ID));
    if (QApplication::instance() && dynamic_cast<SchemeFusionStyle *>(QApplication::style()))
        return;
    QApplication::setStyle(new SchemeFusionStyle);
}

bool loadAndShow(FrmTarnwick &window) {
    PortIo::setLoadFailureHandler(reportLoadFailure);
    window.load();
    if (window.failed())
        return false;
    window.show();
    return true;
}
