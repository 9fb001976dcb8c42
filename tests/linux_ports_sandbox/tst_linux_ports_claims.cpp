// How the hardware library shares a parallel port, read from its sandboxed build, whose
// sandbox.cpp stands in for the kernel's claim on plain files: a claim that sleeps until the
// holder hands the port over or a signal comes, and a process ended where the kernel's list
// of waiters would be corrupted. The printer driver, the other programs and the signals are
// the test's own; the library waits CLAIM_WAIT_MS for a holder to let go.
#include "sandbox_files.h"
#include "winio.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const QString root = QStringLiteral(SANDBOX_ROOT);
constexpr int claimWait = CLAIM_WAIT_MS;

QString active(int port) {
    return QStringLiteral("proc/sys/dev/parport/parport%1/devices/active").arg(port);
}

// A parallel port, its registers "ABC", nobody holding it; where the sandbox names a claim
// that waits for the holder.
QStringList parallelPort(int number, int base) {
    return {
        QStringLiteral("dev/parport%1=ABC").arg(number),
        QStringLiteral("proc/sys/dev/parport/parport%1/base-addr=%2\t0\n").arg(number).arg(base),
        active(number) + "=none\n",
        QStringLiteral("proc/sys/dev/parport/parport%1/devices/waiting=").arg(number)};
}

QByteArray holderOf(int port) {
    return sandboxFile(root, active(port)).trimmed();
}

bool setHolder(int port, const QByteArray &name) {
    return makeSandboxEntry(root, active(port) + "=" + name + "\n");
}

bool lpHasThePort() {
    return holderOf(0) == "lp";
}

// Parallel port 0's holder from one to another, looked at and changed in one step under the
// lock the sandbox's claim takes for the same, as the kernel's claims are; false when another
// held it.
bool changeHolder(const QByteArray &from, const QByteArray &to) {
    QFile file(root + "/" + active(0));
    return file.open(QIODevice::ReadWrite) && lockFile(file, LOCK_EX) &&
           file.readAll().trimmed() == from && file.resize(0) && file.seek(0) &&
           file.write(to + "\n") == to.size() + 1 && file.flush();
}

bool waitFor(const std::function<bool()> &condition, int milliseconds = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QThread::usleep(500);
    }
    return true;
}

// The kernel's printer driver in a print job on parallel port 0: it holds the port, and lets
// go at the end of its current write once a claim waits for it (lp's preempt callback), handing
// the port to the waiting device; its next write takes the port back as soon as it is free.
// beforeLettingGo runs while the claim waits, each time.
class PrintJob {
public:
    explicit PrintJob(std::function<void()> beforeLettingGo = {})
        : m_beforeLettingGo(std::move(beforeLettingGo)) {
        setHolder(0, "lp");
        m_thread = std::thread([this] { run(); });
    }
    ~PrintJob() {
        m_stop = true;
        m_thread.join();
        changeHolder("lp", "none");
    }
    int handedOver() const { return m_handedOver; }

private:
    // Only lp lets go of the port it holds: a claim that waits for it stays waiting meanwhile.
    void run() {
        const QString waiting = "proc/sys/dev/parport/parport0/devices/waiting";
        while (!m_stop) {
            if (lpHasThePort() && !sandboxFile(root, waiting).trimmed().isEmpty()) {
                if (m_beforeLettingGo)
                    m_beforeLettingGo();
                if (changeHolder("lp", "ppdev0"))
                    ++m_handedOver;
            } else {
                changeHolder("none", "lp");
            }
            QThread::usleep(500);
        }
    }
    std::function<void()> m_beforeLettingGo;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_handedOver{0};
    std::thread m_thread;
};

// A child of fork that runs calls, which say what went wrong, if anything, and then ends; and
// whether it ended well.
pid_t startChild(const std::function<QString()> &calls) {
    const pid_t child = fork();
    if (child == 0) {
        const QString problem = calls();
        if (!problem.isEmpty())
            std::fprintf(stderr, "the child: %s\n", qPrintable(problem));
        _exit(problem.isEmpty() ? 0 : 1);
    }
    return child;
}

bool childSucceeded(pid_t child) {
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// What the application's handler saw: how often it ran, and the first letter of the port's
// holder the first time.
std::atomic<int> applicationSignals{0};
std::atomic<int> signalledWhileHeldBy{0};
QByteArray holderPath; // parallel port 0's, made before any signal comes
void countSignal(int) {
    if (applicationSignals++ == 0) {
        char holder = 0;
        const int fd = open(holderPath.constData(), O_RDONLY);
        if (fd >= 0 && flock(fd, LOCK_SH) == 0 && ::read(fd, &holder, 1) == 1)
            signalledWhileHeldBy = holder;
        if (fd >= 0)
            close(fd);
    }
}

} // namespace

class TestLinuxPortsClaims : public QObject {
    Q_OBJECT

    SandboxedLibrary m_library;

    QString reason() const { return m_library.lastReason().replace(root, QString()); }
    int read(std::uint16_t port) const {
        std::uint32_t value = 0;
        return m_library.get(port, &value, 1) ? int(value) : -1;
    }
    static bool layOut(const QStringList &entries) {
        for (const QString &entry : entries)
            if (!makeSandboxEntry(root, entry))
                return false;
        return true;
    }

private slots:
    void initTestCase() {
        m_library = loadSandboxedLibrary(SANDBOXED_LIBRARY);
        QVERIFY2(m_library.initialize, "cannot load " SANDBOXED_LIBRARY " and its functions");
        holderPath = QFile::encodeName(root + "/" + active(0));
    }
    void init() {
        m_library.shutdown();
        QDir(root).removeRecursively();
        QVERIFY(QDir().mkpath(root + "/dev"));
    }
    void cleanupTestCase() {
        if (m_library.shutdown)
            m_library.shutdown();
        QDir(root).removeRecursively();
    }

    // The start waits for all its held ports together, and a call for its own, about the wait
    // and no longer; a port held at the start with the I/O privilege is refused for the run.
    void heldPortsWaitOnce_data() {
        QTest::addColumn<int>("held");
        QTest::addColumn<bool>("privilege");
        for (int held : {1, 2, 3})
            for (bool privilege : {false, true})
                QTest::addRow("%d held, claims %s", held, privilege ? "for the run" : "per call")
                    << held << privilege;
    }
    void heldPortsWaitOnce() {
        QFETCH(int, held);
        QFETCH(bool, privilege);
        QVERIFY(layOut({"dev/port"}));
        if (privilege)
            QVERIFY(layOut({"io_privilege=1024"}));
        for (int port = 0; port <= held; ++port) {
            QVERIFY(layOut(parallelPort(port, 0x200 + 0x10 * port)));
            if (port < held)
                QVERIFY(setHolder(port, "ppdev" + QByteArray::number(port)));
        }
        QElapsedTimer timer;
        timer.start();
        QVERIFY2(m_library.initialize(), qPrintable(reason()));
        const qint64 start = timer.restart();
        QVERIFY2(start >= claimWait && start < 2 * claimWait,
                 qPrintable(QString("the start took %1 ms").arg(start)));

        QCOMPARE(read(0x200), -1);
        const qint64 call = timer.elapsed();
        QVERIFY2(privilege ? call < claimWait : call >= claimWait && call < 2 * claimWait,
                 qPrintable(QString("the call took %1 ms").arg(call)));
        QVERIFY2(reason().contains("held by another program, through ppdev (ppdev0)"),
                 qPrintable(reason()));
        QVERIFY2(read(0x201 + 0x10 * held) >= 0, qPrintable(reason()));
    }

    // A print job holds the port: each start and call waits in the kernel's claim, which asks
    // the printer driver to let go, and gets the port at the end of lp's write.
    void aPrintJobHandsThePortOver() {
        QVERIFY(layOut(parallelPort(0, 0x378)));
        const PrintJob job;
        QVERIFY2(m_library.initialize(), qPrintable(reason()));
        for (int byte = 0; byte < 20; ++byte) {
            QVERIFY(waitFor(lpHasThePort));
            QVERIFY2(m_library.set(0x378, std::uint32_t(byte), 1), qPrintable(reason()));
            QVERIFY(waitFor(lpHasThePort));
            QCOMPARE(read(0x378), byte);
        }
        QCOMPARE(job.handedOver(), 41);
    }

    // The kernel's release lets go of the port before it saves the device's lines: the printer
    // driver, claiming in between at the start of its next write, has its own saved for the
    // device, STROBE in the middle of a byte among them. The next call drives the lines the
    // user left, not lp's: it neither prints lp's byte again nor reads lp's lines.
    void aClaimInTheReleaseLeavesTheLines_data() {
        QTest::addColumn<int>("userLines"); // -1: nobody set them
        QTest::addColumn<int>("expected");
        QTest::addRow("as nobody set them") << -1 << 0x0C;
        QTest::addRow("as the user set them") << 0x2A << 0x2A;
    }
    void aClaimInTheReleaseLeavesTheLines() {
        QFETCH(int, userLines);
        QFETCH(int, expected);
        QVERIFY(layOut(parallelPort(0, 0x378)));
        QVERIFY2(m_library.initialize(), qPrintable(reason()));
        if (userLines >= 0)
            QVERIFY2(m_library.set(0x37A, std::uint32_t(userLines), 1), qPrintable(reason()));
        QVERIFY(layOut({"proc/sys/dev/parport/parport0/devices/claims_in_release=lp 0D"}));
        QVERIFY2(m_library.set(0x378, 0x55, 1), qPrintable(reason()));
        QCOMPARE(holderOf(0), QByteArray("lp"));
        // lp's byte is out, STROBE off again, and it lets go.
        QFile port(root + "/dev/parport0");
        QVERIFY(port.open(QIODevice::ReadWrite) && port.seek(2) && port.write("\x0C", 1) == 1);
        port.close();
        QVERIFY(changeHolder("lp", "none"));
        QCOMPARE(read(0x37A), expected);
        QCOMPARE(sandboxFile(root, "dev/parport0").at(2) & 0x0F, expected & 0x0F);
        QCOMPARE(read(0x378), 0x55);
    }

    // While one thread waits for the printer driver, another's call on the same port waits
    // for it as long as for any holder, then fails naming the printer driver.
    void aCallBesideOneThatWaitsForThePrinter() {
        QVERIFY(layOut(parallelPort(0, 0x378)));
        QVERIFY2(m_library.initialize(), qPrintable(reason()));
        std::atomic<bool> waiting{false};
        std::atomic<bool> answered{false};
        const PrintJob job([&] {
            waiting = true;
            waitFor([&] { return answered.load(); });
        });
        bool first = false;
        std::thread other([&] { first = m_library.set(0x378, 0x11, 1); });
        QVERIFY(waitFor([&] { return waiting.load(); }));
        const int value = read(0x378);
        const QString why = reason();
        answered = true;
        other.join();
        QCOMPARE(value, -1);
        QCOMPARE(why, "/dev/parport0: the port is held by the printer driver lp, for a print job "
                      "that another call waits for: let the print job end or cancel it, then "
                      "try again");
        QVERIFY(first);
    }

    // While a claim waits for the printer driver, every signal waits for it: none cuts the
    // claim short, the application's handler runs once the claim has the port, and a signal
    // the application itself blocks stays blocked and waiting.
    void signalsWaitForTheClaim() {
        QVERIFY(layOut(parallelPort(0, 0x378)));
        struct sigaction counting = {};
        counting.sa_handler = countSignal;
        sigemptyset(&counting.sa_mask);
        struct sigaction previous[2] = {};
        QVERIFY(sigaction(SIGUSR1, &counting, &previous[0]) == 0);
        QVERIFY(sigaction(SIGUSR2, &counting, &previous[1]) == 0);
        sigset_t applicationBlocks;
        sigemptyset(&applicationBlocks);
        sigaddset(&applicationBlocks, SIGUSR2);
        QVERIFY(pthread_sigmask(SIG_BLOCK, &applicationBlocks, nullptr) == 0);
        applicationSignals = 0;
        signalledWhileHeldBy = 0;
        const pthread_t caller = pthread_self();
        {
            const PrintJob job([&] {
                pthread_kill(caller, SIGUSR1);
                pthread_kill(caller, SIGUSR2);
                QThread::msleep(20);
            });
            QVERIFY2(m_library.initialize(), qPrintable(reason()));
            QCOMPARE(applicationSignals.load(), 1);
            QVERIFY(waitFor(lpHasThePort));
            QVERIFY2(m_library.set(0x378, 0x42, 1), qPrintable(reason()));
            QCOMPARE(applicationSignals.load(), 2);
        }
        // The handler saw the port claimed (ppdev0), never still held by lp.
        QCOMPARE(signalledWhileHeldBy.load(), int('p'));
        sigset_t pending;
        sigpending(&pending);
        QVERIFY(sigismember(&pending, SIGUSR2));
        QVERIFY(pthread_sigmask(SIG_UNBLOCK, &applicationBlocks, nullptr) == 0);
        QCOMPARE(applicationSignals.load(), 3);
        sigaction(SIGUSR1, &previous[0], nullptr);
        sigaction(SIGUSR2, &previous[1], nullptr);
    }

    // A stop and a continue cut a claim short whatever the signals blocked (the sandbox: a
    // SIGCONT that waits). The device is left among the printer driver's waiters: the library
    // neither claims again nor closes it until lp has handed it the port, and the call goes on.
    void aStopCutsTheClaimShort() {
        QVERIFY(layOut(parallelPort(0, 0x378)));
        const pthread_t caller = pthread_self();
        const PrintJob job([&] {
            pthread_kill(caller, SIGCONT);
            QThread::msleep(20);
        });
        QVERIFY2(m_library.initialize(), qPrintable(reason()));
        QVERIFY(waitFor(lpHasThePort));
        QVERIFY2(m_library.set(0x378, 0x42, 1), qPrintable(reason()));
        QCOMPARE(sandboxFile(root, "dev/parport0").left(1), QByteArray("\x42"));
        m_library.shutdown();
    }

    // The library sets no signal's handler, and leaves the application's alone, whenever
    // the application sets them.
    void signalHandlersLeftAlone() {
        QVERIFY(layOut(parallelPort(0, 0x378)));
        const auto dispositions = [] {
            std::vector<void (*)(int)> handlers;
            for (int signal = 1; signal <= SIGRTMAX; ++signal) {
                struct sigaction current = {};
                sigaction(signal, nullptr, &current);
                handlers.push_back(current.sa_handler);
            }
            return handlers;
        };
        const auto before = dispositions();
        QVERIFY2(m_library.initialize(), qPrintable(reason()));
        QVERIFY(dispositions() == before);
        struct sigaction counting = {};
        counting.sa_handler = countSignal;
        std::vector<struct sigaction> previous(SIGRTMAX + 1);
        for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
            sigaction(signal, &counting, &previous[signal]);
        const auto set = dispositions();
        QVERIFY2(m_library.set(0x378, 0x42, 1), qPrintable(reason()));
        m_library.shutdown();
        QVERIFY(dispositions() == set);
        for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
            sigaction(signal, &previous[signal], nullptr);
    }

    // Threads share the library: their calls at once on one port, each claimed in turn, and
    // each thread's reason its own.
    void threadsAtOnce_data() {
        QTest::addColumn<bool>("privilege");
        QTest::newRow("claims per call") << false;
        QTest::newRow("claims for the run, by in and out") << true;
    }
    void threadsAtOnce() {
        QFETCH(bool, privilege);
        QVERIFY(layOut(parallelPort(0, 0x378)));
        if (privilege)
            QVERIFY(layOut({"dev/port", "io_privilege=1024"}));
        QVERIFY2(m_library.initialize(), qPrintable(reason()));
        std::vector<QString> problems(4);
        const auto hammer = [&](int thread) {
            for (int call = 0; call < 400 && problems[thread].isEmpty(); ++call) {
                const std::uint16_t port = std::uint16_t(0x378 + thread % 3);
                const bool done = thread % 2 ? read(port) >= 0 : m_library.set(port, 0x0C, 1) != 0;
                if (!done || !reason().isEmpty())
                    problems[thread] = QString("call %1 on %2: %3 (%4)")
                                           .arg(call)
                                           .arg(port, 0, 16)
                                           .arg(done)
                                           .arg(reason());
                if (call % 50 == 0 && (m_library.set(port, 0, 2) || !reason().contains("size 2")))
                    problems[thread] = "the reason of a refused call: " + reason();
            }
        };
        std::vector<std::thread> threads;
        for (int thread = 0; thread < 4; ++thread)
            threads.emplace_back(hammer, thread);
        for (std::thread &thread : threads)
            thread.join();
        for (const QString &problem : problems)
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // Two programs on the library hammer one port: each call waits for the other's, and none
    // fails or waits long.
    void twoProgramsAtOnce() {
        QVERIFY(layOut(parallelPort(0, 0x378)));
        const auto hammer = [this] {
            if (!m_library.initialize())
                return QString("InitializeWinIo: ") + reason();
            QElapsedTimer timer;
            for (int call = 0; call < 300; ++call) {
                timer.start();
                if (!m_library.set(0x378, std::uint32_t(call), 1) || read(0x379) != 'B')
                    return QString("call %1: %2").arg(call).arg(reason());
                if (timer.elapsed() > 1000)
                    return QString("call %1 took %2 ms").arg(call).arg(timer.elapsed());
            }
            m_library.shutdown();
            return QString();
        };
        const pid_t other = startChild(hammer);
        const QString problem = hammer();
        QVERIFY2(childSucceeded(other), "the other program failed");
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // A child of fork opens its own device at its first call, and gives it the direction and
    // control lines set before the fork; the parent's calls go on.
    void aChildOfForkClaimsPerCall() {
        QVERIFY(layOut(parallelPort(0, 0x378)));
        QVERIFY2(m_library.initialize(), qPrintable(reason()));
        QVERIFY2(m_library.set(0x37A, 0x2C, 1), qPrintable(reason()));
        QVERIFY2(m_library.set(0x378, 0x5A, 1), qPrintable(reason()));
        const pid_t child = startChild([this] {
            QString problem;
            if (read(0x378) != 0x5A)
                problem += "GetPortVal(378): " + reason() + "; ";
            if (sandboxFile(root, "dev/parport0").mid(2) != "\x2C")
                problem += "the control register is not 2C; ";
            if (read(0x37A) != 0x2C)
                problem += "GetPortVal(37A) is not 2C: " + reason() + "; ";
            if (!m_library.set(0x378, 0x33, 1))
                problem += "SetPortVal(378): " + reason() + "; ";
            m_library.shutdown();
            return problem;
        });
        QVERIFY2(childSucceeded(child), "the child's calls failed");
        QCOMPARE(read(0x378), 0x33);
        QCOMPARE(read(0x37A), 0x2C);
    }

    // A claim kept for the run stays the parent's: the child's calls on that port refuse,
    // saying why, until it starts the library itself; its other ports work.
    void aChildOfForkLeavesTheClaimForTheRun() {
        QVERIFY(layOut(parallelPort(0, 0x378) + QStringList{"dev/port", "io_privilege=1024"}));
        QVERIFY2(m_library.initialize(), qPrintable(reason()));
        QCOMPARE(holderOf(0), QByteArray("ppdev0"));
        const pid_t child = startChild([this] {
            QString problem;
            if (read(0x378) != -1 || !reason().contains("of which this one is a child (fork)"))
                problem += "GetPortVal(378): " + reason() + "; ";
            if (read(0x80) != 0)
                problem += "GetPortVal(80): " + reason() + "; ";
            if (!m_library.initialize() || read(0x378) != -1 ||
                !reason().contains("held by another program"))
                problem += "after its own start, GetPortVal(378): " + reason() + "; ";
            m_library.shutdown();
            return problem;
        });
        QVERIFY2(childSucceeded(child), "the child's calls failed");
        QVERIFY2(m_library.set(0x378, 0x42, 1), qPrintable(reason()));
        QCOMPARE(sandboxFile(root, "dev/port").mid(0x378, 1), QByteArray("\x42"));
        QCOMPARE(holderOf(0), QByteArray("ppdev0"));
        m_library.shutdown();
        QCOMPARE(holderOf(0), QByteArray("none"));
    }

    // With the I/O privilege each port is decided on its own: one with an I/O address is
    // claimed for the run and reached by in and out, whatever ports beside it have none.
    void theClaimForTheRunIsPerPort() {
        QVERIFY(layOut(parallelPort(0, 0x378) + parallelPort(1, 0) +
                       QStringList{"dev/port", "io_privilege=1024"}));
        QVERIFY2(m_library.initialize(), qPrintable(reason()));
        QCOMPARE(holderOf(0), QByteArray("ppdev0"));
        QCOMPARE(holderOf(1), QByteArray("none"));
        QVERIFY2(m_library.set(0x378, 0x42, 1), qPrintable(reason()));
        QVERIFY2(m_library.set(0, 0x24, 1), qPrintable(reason()));
        QCOMPARE(sandboxFile(root, "dev/port").mid(0x378, 1), QByteArray("\x42"));
        QCOMPARE(sandboxFile(root, "dev/port").left(1), QByteArray(1, '\0'));
        QCOMPARE(sandboxFile(root, "dev/parport0").left(1), QByteArray("A"));
        QCOMPARE(sandboxFile(root, "dev/parport1").left(1), QByteArray("\x24"));
    }
};

QTEST_GUILESS_MAIN(TestLinuxPortsClaims)
#include "tst_linux_ports_claims.moc"
