#include "session_end.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The signal handler's only work is one write to this pipe, the one safe thing to do there;
// the event loop reads it and closes the window.
int signalPipe[2] = {-1, -1};

// The close step has begun. The event loop waits for it to end, so a further end of the session
// would wait too, for ever if the port library's ShutdownWinIo never returns (a third-party
// library stuck on its driver): from here on the signal ends the program at once.
volatile std::sig_atomic_t closing = 0;

void onSessionEnd(int signal) {
    const int savedErrno = errno;
    if (closing) {
        static constexpr char said[] =
            "tarnwick: ended while closing: the port library's ShutdownWinIo had not returned\n";
        [[maybe_unused]] const ssize_t told = write(STDERR_FILENO, said, sizeof said - 1);
        // Ended by the signal itself, as its sender expects, once this handler returns.
        struct sigaction byDefault = {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        sigaction(signal, &byDefault, nullptr);
        raise(signal);
    } else {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
    }
    errno = savedErrno;
}

// Sees the close step begin, however the close came: the close box, a report, a signal.
class CloseStepWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Close)
            closing = 1;
        return QObject::eventFilter(watched, event);
    }
};

void closeForSessionEnd(QWidget &window) {
    for (QWidget *shown : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QDialog *>(shown); dialog && dialog->isVisible())
            dialog->reject();
    window.close();
}

} // namespace

void closeAtSessionEnd(QWidget &window) {
    // Without the pipe the signals keep their default action and end the process at once.
    if (signalPipe[0] < 0 && pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    window.installEventFilter(new CloseStepWatch(&window));
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char bytes[16];
        while (read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        closeForSessionEnd(window);
    });
    struct sigaction action = {};
    action.sa_handler = onSessionEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        // A signal ignored by whoever started the program (nohup, a background job) stays so.
        struct sigaction before = {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
}
