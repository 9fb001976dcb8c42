// Runs each command on the real window a few times, driven by real clicks, and marks where
// each one starts and ends with a system call that strace shows and nothing else makes: a
// write of the mark's text to descriptor -1. count_syscalls.sh counts what lies between.
#include "frm_tarnwick.h"
#include "start_up.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include <cstring>
#include <unistd.h>

namespace {

constexpr int repeats = 5;

void mark(const char *text) {
    // Fails with EBADF by design: the call is the mark.
    const ssize_t written = write(-1, text, std::strlen(text));
    static_cast<void>(written);
}

void run(const char *command, QWidget *target) {
    for (int i = 0; i < repeats; ++i) {
        // Whatever the last command left for the event loop (a repaint) is done before the mark.
        QCoreApplication::processEvents();
        mark((std::string("tarnwick-mark begin ") + command).c_str());
        QTest::mouseClick(target, Qt::LeftButton);
        mark((std::string("tarnwick-mark end ") + command).c_str());
    }
}

} // namespace

int main(int argc, char *argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    setUpApplication();
    QApplication app(argc, argv);

    FrmTarnwick window;
    if (!loadAndShow(window))
        return 1;
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;

    run("ReadPorts", window.findChild<QPushButton *>(QStringLiteral("BtnGet")));
    run("WriteDataPort", window.findChild<QCheckBox *>(QStringLiteral("Check1")));
    window.close();
    return window.failed() ? 1 : 0;
}
