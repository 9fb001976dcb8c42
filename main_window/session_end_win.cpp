#include "session_end.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <windows.h>

namespace {

// Windows first asks each top-level window whether the session may end (WM_QUERYENDSESSION,
// which Qt answers yes), then tells it that it ends (WM_ENDSESSION, wParam TRUE). Once that
// message has been answered the process may be ended at any moment, so the window closes
// while it is handled. Qt is built without its session manager, so nothing of Qt's own
// runs then.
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
