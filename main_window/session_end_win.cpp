#include "session_end.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <windows.h>

namespace {

// Windows first asks each top-level window whether the session may end (WM_QUERYENDSESSION,
// answered yes by the default window procedure), then tells it that it ends (WM_ENDSESSION,
// wParam TRUE). Once that message has been answered the process may be ended at any moment, so
// the window closes while it is handled. Qt's own handling of these messages is left out of the
// Qt this program is built with (its session manager), and would not close a window anyway.
class SessionEndFilter : public QObject, public QAbstractNativeEventFilter {
public:
    explicit SessionEndFilter(QWidget &window)
        : QObject(&window)
        , m_window(&window) {}

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override {
        const auto *msg = static_cast<const MSG *>(message);
        if (eventType == "windows_generic_MSG" && msg->message == WM_ENDSESSION && msg->wParam &&
            m_window)
            closeForSessionEnd(*m_window);
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

} // namespace

void closeAtSessionEnd(QWidget &window) {
    QCoreApplication::instance()->installNativeEventFilter(new SessionEndFilter(window));
}
