// The real program, started as a user starts it, beside each kind of broken "WinIo.dll", and
// with a library planted where only a careless loader would look. It runs on a real X server
// of its own, so that the message boxes it shows can be seen and answered.
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <optional>
#include <sys/resource.h>

namespace {

const QString libraryName = QStringLiteral("WinIo.dll");
// A folder name in Latin, Cyrillic and CJK letters, with a "%1" that a fill-in could take for
// its own: the reports must name it as it stands.
const QString programFolder = QStringLiteral("Tärnwick Тарнвик 塔恩维克 %1");
// What the report adds when there is no library at all.
const QString missingLibraryAdvice =
    QStringLiteral("tarnwick: To reach real ports, put a port I/O library named WinIo.dll in that "
                   "folder.\ntarnwick: To try Tarnwick without hardware, run tarnwick-demo where "
                   "the Debian package is installed: it runs on a simulated PC.\n");

// Every wait is bounded: a program that hangs fails its case instead of the whole run.
constexpr int startTimeout = 20000;
constexpr int exitTimeout = 20000;

// What the user is asked to do once the program is up, to reach the broken part.
enum class Trigger { None, Write, Close };

// How the program ended, and what it said on standard error meanwhile.
struct Ending {
    bool finished = false; // by itself, within the bound
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    int exitCode = -1; // the signal's number, for a CrashExit
    QString standardError;
};

struct Outcome : Ending {
    bool reportShown = false;     // a window titled "Tarnwick": the report, or a Whoops box
    bool mainWindowShown = false; // the window "Ossary"
    QString problem;              // what went wrong in driving the program, if anything
};

QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The core size limit is 0 by default, which would hide a crash from expectNoCoreFile: the
// program may leave a core of any size, in its working folder.
void allowCoreFiles(QProcess &process) {
    process.setChildProcessModifier([] {
        rlimit limit = {};
        if (getrlimit(RLIMIT_CORE, &limit) == 0) {
            limit.rlim_cur = limit.rlim_max;
            setrlimit(RLIMIT_CORE, &limit);
        }
    });
}

// Starts the program in directory as a user would, with this environment; it may leave a core.
bool startProgram(QProcess &process, const QString &program, const QString &directory,
                  const QProcessEnvironment &environment) {
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(directory);
    allowCoreFiles(process);
    process.start(program, {});
    return process.waitForStarted(startTimeout);
}

// Waits, up to the bound, for the program to end, and kills it when it does not.
Ending waitForEnd(QProcess &process) {
    Ending ending;
    ending.finished =
        process.state() == QProcess::NotRunning || process.waitForFinished(exitTimeout);
    if (!ending.finished) {
        process.kill();
        process.waitForFinished();
    }
    ending.exitStatus = process.exitStatus();
    ending.exitCode = process.exitCode();
    // The program writes UTF-8 on every platform.
    ending.standardError = QString::fromUtf8(process.readAllStandardError());
    return ending;
}

bool writeFile(const QString &path, const QByteArray &contents) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(contents) == contents.size();
}

} // namespace

class TestBrokenInstalls : public QObject {
    Q_OBJECT

    QProcess m_xserver;
    QString m_display;
    std::unique_ptr<QTemporaryDir> m_work;
    QStringList m_planted; // files placed outside the temporary folder, removed after each case

    // The program names its folder as /proc/self/exe does, with every link resolved.
    QString work(const QString &name) const {
        return QDir(m_work->path()).canonicalPath() + "/" + name;
    }

    // A folder holding a copy of the real program, as a user would install it.
    QString installProgram(const QString &folder) {
        QDir().mkpath(work(folder));
        const QString program = work(folder + "/tarnwick");
        if (!QFile::copy(QStringLiteral(TARNWICK_EXECUTABLE), program))
            qFatal("cannot copy the program to %s", qPrintable(program));
        return program;
    }

    // Runs an X client to completion; its standard output, or nothing on failure.
    std::optional<QString> xTool(const QString &tool, const QStringList &arguments) const {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", m_display);
        process.setProcessEnvironment(environment);
        process.start(tool, arguments);
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
            return std::nullopt;
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return std::nullopt;
        return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    }

    // The first shown window whose title is exactly title, or a null string.
    QString shownWindow(const QString &title) const {
        const auto found = xTool("xdotool", {"search", "--onlyvisible", "--name", title});
        return found ? found->split('\n').first() : QString();
    }

    // Waits, up to a bound, for a shown window with this title, while the program still runs.
    QString waitForWindow(QProcess &program, const QString &title) const {
        for (int waited = 0; waited < startTimeout; waited += 100) {
            const QString window = shownWindow(title);
            if (!window.isNull())
                return window;
            // Without an event loop the process's state is only learnt by waiting on it.
            if (program.state() == QProcess::NotRunning || program.waitForFinished(100))
                return QString();
        }
        return QString();
    }

    bool answer(const QString &window, const QString &keys) const {
        return xTool("xdotool", {"windowfocus", "--sync", window, "key", "--clearmodifiers", keys})
            .has_value();
    }

    // What a user's desktop gives the program: the test's own environment, on its X server.
    QProcessEnvironment onDisplay() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", m_display);
        environment.insert("QT_QPA_PLATFORM", "xcb");
        return environment;
    }

    Outcome run(const QString &program, const QString &directory, const QProcessEnvironment &extra,
                Trigger trigger) {
        QProcess process;
        QProcessEnvironment environment = onDisplay();
        for (const QString &key : extra.keys())
            environment.insert(key, extra.value(key));

        Outcome outcome;
        if (!startProgram(process, program, directory, environment))
            outcome.problem = "the program did not start: " + process.errorString();

        if (outcome.problem.isEmpty() && trigger != Trigger::None) {
            const QString window = waitForWindow(process, "^Ossary$");
            outcome.mainWindowShown = !window.isNull();
            if (window.isNull())
                outcome.problem = "the window Ossary never showed";
            else if (trigger == Trigger::Write && !answer(window, "alt+w"))
                outcome.problem = "could not press Alt+W in the window";
            else if (trigger == Trigger::Close && !xTool(QStringLiteral(CLOSE_WINDOW), {window}))
                outcome.problem = "could not ask the window to close";
        }
        if (outcome.problem.isEmpty()) {
            const QString box = waitForWindow(process, "^Tarnwick$");
            outcome.reportShown = !box.isNull();
            if (box.isNull()) {
                if (process.state() != QProcess::NotRunning)
                    outcome.problem = "no report showed within the bound";
            } else {
                // Once shown, the window stays up behind the box; look for it before the box
                // is answered and the program ends.
                if (trigger == Trigger::None)
                    outcome.mainWindowShown = !shownWindow("^Ossary$").isNull();
                if (!answer(box, "Return"))
                    outcome.problem = "could not press Return in the report";
            }
        }

        static_cast<Ending &>(outcome) = waitForEnd(process);
        if (!outcome.finished && outcome.problem.isEmpty())
            outcome.problem = "the program did not end within the bound";
        return outcome;
    }

    // Starts the X server the test scripts start too (tests/own_display.sh), given options
    // besides its own, on a free display, which it tells on its output; the display's name, or
    // an empty one. The server is the process itself, so that it can be ended.
    static QString startXServer(QProcess &server, const QStringList &options) {
        server.start("bash", QStringList{"-c", R"(source "$0" && own_display_server "$@")",
                                         QStringLiteral(OWN_DISPLAY_SCRIPT)} +
                                 options);
        if (!server.waitForStarted(startTimeout))
            return QString();
        while (!server.canReadLine() && server.waitForReadyRead(startTimeout)) {
        }
        const QByteArray number = server.readLine().trimmed();
        return number.isEmpty() ? QString() : ":" + QString::fromLatin1(number);
    }

    static void stopXServer(QProcess &server) {
        server.terminate();
        if (!server.waitForFinished(5000))
            server.kill();
        server.waitForFinished();
    }

    // Where the kernel writes a core file as "core" in the crashing program's folder (the
    // kernel's core_pattern); the program's exit status is checked as well, for a kernel that
    // hands cores elsewhere.
    void expectNoCoreFile(const QStringList &folders) const {
        for (const QString &folder : folders)
            QVERIFY2(QDir(folder).entryList({"core*"}, QDir::Files).isEmpty(),
                     qPrintable("a core file in " + folder));
    }

    // Plants the marking library at path; false when that place cannot be used here. A plant
    // left by a run that was killed before its clean-up is taken back as this run's own.
    bool plant(const QString &path) {
        const QByteArray planted = readAll(QStringLiteral(PLANTED_LIBRARY));
        if (QFile::exists(path) && readAll(path) != planted)
            return false;
        QFile::remove(path);
        if (!QFile::copy(QStringLiteral(PLANTED_LIBRARY), path))
            return false;
        if (!path.startsWith(work("")))
            m_planted.append(path);
        return true;
    }

private slots:
    void initTestCase() {
        for (const char *tool : {"Xvfb", "xdotool"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QFAIL(qPrintable(QString("%1 is missing: ./build.sh test installs it").arg(tool)));
        m_display = startXServer(m_xserver, {});
        QVERIFY2(!m_display.isEmpty(), "Xvfb did not tell its display");
    }

    void cleanupTestCase() { stopXServer(m_xserver); }

    void init() {
        m_work = std::make_unique<QTemporaryDir>();
        QVERIFY(m_work->isValid());
    }

    void cleanup() {
        for (const QString &path : std::as_const(m_planted))
            QFile::remove(path);
        m_planted.clear();
        m_work.reset();
    }

    // Each broken library beside the program: a report that names the file and what is wrong,
    // on standard error and in a box titled "Tarnwick", then exit status 1, and no crash,
    // hang or core file. Only a function first needed later lets the window show first. Only
    // where there is no file at all does it say what to put there.
    void brokenLibraryBesideTheProgram_data() {
        QTest::addColumn<QString>("library"); // how WinIo.dll is made
        QTest::addColumn<int>("trigger");
        QTest::addColumn<QStringList>("reported");    // what standard error must say
        QTest::addColumn<QByteArray>("libraryCalls"); // what a library that logs was called for

        const QString beside = "/" + programFolder + "/WinIo.dll";
        const QByteArray notLogged = "(not logged)";
        QTest::newRow("no file")
            << "none" << int(Trigger::None)
            << QStringList{"tarnwick: cannot load the port library /",
                           beside +
                               ": cannot open shared object file: No such file or directory\n" +
                               missingLibraryAdvice}
            << notLogged;
        QTest::newRow("empty file")
            << "empty" << int(Trigger::None)
            << QStringList{"cannot load the port library", beside, "file too short"} << notLogged;
        QTest::newRow("text file")
            << "text" << int(Trigger::None)
            << QStringList{"cannot load the port library", beside, "invalid ELF header"}
            << notLogged;
        QTest::newRow("directory")
            << "directory" << int(Trigger::None)
            << QStringList{"cannot load the port library", beside, "Is a directory"} << notLogged;
        QTest::newRow("i386 library")
            << "i386" << int(Trigger::None)
            << QStringList{"cannot load the port library", beside, "i386", "x86-64"} << notLogged;
        QTest::newRow("aarch64 library")
            << "aarch64" << int(Trigger::None)
            << QStringList{"cannot load the port library", beside, "aarch64", "x86-64"}
            << notLogged;
        QTest::newRow("unresolved symbol")
            << "with_unresolved_symbol" << int(Trigger::None)
            << QStringList{"cannot load the port library", beside,
                           "undefined symbol: tarnwick_function_defined_nowhere"}
            << notLogged;
        // A library started when the missing function is first needed is stopped before the
        // program ends.
        const struct {
            const char *function;
            Trigger trigger;
            const char *calls;
        } missing[] = {
            {"InitializeWinIo", Trigger::None, ""},
            {"GetPortVal", Trigger::None, "InitializeWinIo\nShutdownWinIo\n"},
            {"SetPortVal", Trigger::Write,
             "InitializeWinIo\nGetPortVal\nGetPortVal\nShutdownWinIo\n"},
            {"ShutdownWinIo", Trigger::Close, "InitializeWinIo\nGetPortVal\nGetPortVal\n"}};
        for (const auto &m : missing)
            QTest::addRow("without %s", m.function)
                << QString("without_") + m.function << int(m.trigger)
                << QStringList{"the port library", beside, QString("has no function ") + m.function,
                               QString("undefined symbol: ") + m.function}
                << QByteArray(m.calls);
    }
    void brokenLibraryBesideTheProgram() {
        QFETCH(QString, library);
        QFETCH(int, trigger);
        QFETCH(QStringList, reported);
        QFETCH(QByteArray, libraryCalls);

        const QString program = installProgram(programFolder);
        const QString beside = work(programFolder + "/" + libraryName);
        if (library == "empty") {
            QVERIFY(writeFile(beside, QByteArray()));
        } else if (library == "text") {
            QVERIFY(writeFile(beside, "This is not a library. It is the note that came with one,"
                                      " saved under the library's name by mistake.\n"));
        } else if (library == "directory") {
            QVERIFY(QDir().mkdir(beside));
        } else if (library == "i386" || library == "aarch64") {
            const QString built =
                QString::fromUtf8(library == "i386" ? I386_LIBRARY : AARCH64_LIBRARY);
            if (built.isEmpty())
                QSKIP("no cross compiler for this processor at configure time");
            QVERIFY(QFile::copy(built, beside));
        } else if (library.startsWith("without_") || library.startsWith("with_")) {
            QVERIFY(QFile::copy(QString(BROKEN_LIBRARIES_DIR "/") + library + "/" + libraryName,
                                beside));
        }

        const QString log = work("calls.log");
        QProcessEnvironment extra;
        extra.insert("PARTIAL_LIBRARY_LOG", log);
        const Outcome outcome = run(program, work(programFolder), extra, Trigger(trigger));
        QVERIFY2(outcome.problem.isEmpty(), qPrintable(outcome.problem));
        QCOMPARE(outcome.exitStatus, QProcess::NormalExit);
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY(outcome.reportShown);
        QCOMPARE(outcome.mainWindowShown, Trigger(trigger) != Trigger::None);
        for (const QString &part : reported)
            QVERIFY2(outcome.standardError.contains(part),
                     qPrintable("standard error lacks \"" + part + "\": " + outcome.standardError));
        if (libraryCalls != "(not logged)")
            QCOMPARE(readAll(log), libraryCalls);
        if (library != "none")
            QVERIFY2(!outcome.standardError.contains("To reach real ports"),
                     qPrintable("advice for a missing library: " + outcome.standardError));
        expectNoCoreFile({work(programFolder)});
    }

    // A library whose InitializeWinIo fails: the program's own message, the window never
    // shows, ShutdownWinIo once, exit status 1; standard error has the message and the
    // library's reason.
    void initializeWinIoFails() {
        const QString program = installProgram("program");
        QVERIFY(QFile::copy(QStringLiteral(PORT_DOUBLE_LIBRARY), work("program/" + libraryName)));
        const QString log = work("calls.log");
        QProcessEnvironment extra;
        extra.insert("PORT_DOUBLE_INITIALIZE_RESULT", "0");
        extra.insert("PORT_DOUBLE_REASON", "/dev/port: Permission denied");
        extra.insert("PORT_DOUBLE_LOG", log);

        const Outcome outcome = run(program, work("program"), extra, Trigger::None);
        QVERIFY2(outcome.problem.isEmpty(), qPrintable(outcome.problem));
        QCOMPARE(outcome.exitStatus, QProcess::NormalExit);
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY(outcome.reportShown);
        QVERIFY(!outcome.mainWindowShown);
        QCOMPARE(readAll(log), QByteArray("InitializeWinIo 0 0 0\nShutdownWinIo 0 0 0\n"));
        QVERIFY2(outcome.standardError.contains(
                     "tarnwick: Whoops ! There is a problem with InitializeWinIo.\n"
                     "tarnwick: /dev/port: Permission denied\n"),
                 qPrintable(outcome.standardError));
        expectNoCoreFile({work("program")});
    }

    // The same program and double when all is well, so the cases above are known to fail for
    // the reason they name: the window shows, closes on its close box, and the program ends
    // with status 0.
    void workingLibraryBesideTheProgram() {
        const QString program = installProgram("program");
        QVERIFY(QFile::copy(QStringLiteral(PORT_DOUBLE_LIBRARY), work("program/" + libraryName)));
        const QString log = work("calls.log");
        QProcessEnvironment extra;
        extra.insert("PORT_DOUBLE_LOG", log);

        const Outcome outcome = run(program, work("program"), extra, Trigger::Close);
        QVERIFY2(outcome.problem.isEmpty(), qPrintable(outcome.problem));
        QVERIFY(outcome.mainWindowShown);
        QVERIFY(!outcome.reportShown);
        QCOMPARE(outcome.exitStatus, QProcess::NormalExit);
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.standardError));
        QCOMPARE(readAll(log),
                 QByteArray("InitializeWinIo 0 0 0\nGetWinIoFirstParallelPort 378 0 0\n"
                            "GetPortVal 378 0 1\nGetPortVal 379 0 1\n"
                            "ShutdownWinIo 0 0 0\n"));
    }

    // The end of the session, as a signal, while the window is up with nothing to do, and
    // while a report waits for its OK (at the start, or over the window after a write failed):
    // the report goes, the close step stops the library once, last, and the program ends by
    // itself, not by the signal. A report that the library is missing, or lacks a function,
    // goes the same way: said once, the library stopped no more than once, and never loaded
    // again for the close.
    void sessionEnd_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("calls");
        const QByteArray started = "InitializeWinIo 0 0 0\nGetWinIoFirstParallelPort 378 0 0\n"
                                   "GetPortVal 378 0 1\nGetPortVal 379 0 1\n";
        const QByteArray stopped = "ShutdownWinIo 0 0 0\n";
        for (const auto &[signal, name] :
             {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGHUP, "SIGHUP"},
              std::pair{SIGINT, "SIGINT"}}) {
            QTest::addRow("%s, the window idle", name)
                << signal << "idle" << 0 << started + stopped;
            QTest::addRow("%s, a report at the start", name)
                << signal << "report at start" << 1 << "InitializeWinIo 0 0 0\n" + stopped;
            QTest::addRow("%s, a report over the window", name)
                << signal << "report over the window" << 1
                << started + "SetPortVal 378 0 1\n" + stopped;
            QTest::addRow("%s, a report of no library", name)
                << signal << "no library" << 1 << QByteArray();
            QTest::addRow("%s, a report of a missing function", name)
                << signal << "without_GetPortVal" << 1
                << QByteArray("InitializeWinIo\nShutdownWinIo\n");
        }
    }
    void sessionEnd() {
        QFETCH(int, signal);
        QFETCH(QString, state);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, calls);
        const QString program = installProgram("program");
        const bool brokenLibrary = state == "no library" || state.startsWith("without_");
        if (state.startsWith("without_"))
            QVERIFY(QFile::copy(QString(BROKEN_LIBRARIES_DIR "/") + state + "/" + libraryName,
                                work("program/" + libraryName)));
        else if (!brokenLibrary)
            QVERIFY(
                QFile::copy(QStringLiteral(PORT_DOUBLE_LIBRARY), work("program/" + libraryName)));
        const QString log = work("calls.log");
        QProcess process;
        QProcessEnvironment environment = onDisplay();
        environment.insert("PORT_DOUBLE_LOG", log);
        environment.insert("PARTIAL_LIBRARY_LOG", log);
        if (state == "report at start")
            environment.insert("PORT_DOUBLE_INITIALIZE_RESULT", "0");
        if (state == "report over the window")
            environment.insert("PORT_DOUBLE_SET_RESULT", "0");
        QVERIFY(startProgram(process, program, work("program"), environment));

        if (state != "report at start" && !brokenLibrary) {
            const QString window = waitForWindow(process, "^Ossary$");
            QVERIFY2(!window.isNull(), "the window Ossary never showed");
            if (state == "report over the window")
                QVERIFY(answer(window, "alt+w"));
        }
        if (state != "idle")
            QVERIFY2(!waitForWindow(process, "^Tarnwick$").isNull(), "no report showed");
        QCOMPARE(::kill(pid_t(process.processId()), signal), 0);

        const Ending ending = waitForEnd(process);
        QVERIFY2(ending.finished, "the program did not end after the signal");
        QVERIFY2(ending.exitStatus == QProcess::NormalExit,
                 qPrintable("ended by the signal: " + ending.standardError));
        QCOMPARE(ending.exitCode, exitCode);
        QCOMPARE(readAll(log), calls);
        if (brokenLibrary)
            QVERIFY2(ending.standardError.count("the port library") == 1,
                     qPrintable("not reported once: " + ending.standardError));
    }

    // Once the close step has begun, a close that hangs in the port library (a ShutdownWinIo
    // that never returns) still ends at the end of the session, however the close began: the
    // program ends by the signal and says why, having asked the library to stop once.
    void hangingCloseEndsAtTheSignal_data() {
        QTest::addColumn<int>("firstSignal"); // what begins the close: 0 for the close box
        QTest::addColumn<int>("signal");      // what then ends the program
        QTest::newRow("the close box, then SIGTERM") << 0 << int(SIGTERM);
        QTest::newRow("the close box, then SIGINT") << 0 << int(SIGINT);
        QTest::newRow("SIGINT, then SIGINT again") << int(SIGINT) << int(SIGINT);
        QTest::newRow("SIGTERM, then SIGTERM again") << int(SIGTERM) << int(SIGTERM);
        QTest::newRow("SIGHUP, then SIGTERM") << int(SIGHUP) << int(SIGTERM);
    }
    void hangingCloseEndsAtTheSignal() {
        QFETCH(int, firstSignal);
        QFETCH(int, signal);
        const QString program = installProgram("program");
        QVERIFY(QFile::copy(QStringLiteral(BROKEN_LIBRARIES_DIR "/hanging_shutdown/") + libraryName,
                            work("program/" + libraryName)));
        const QString log = work("calls.log");
        QProcessEnvironment environment = onDisplay();
        environment.insert("PARTIAL_LIBRARY_LOG", log);
        QProcess process;
        QVERIFY(startProgram(process, program, work("program"), environment));
        const QString window = waitForWindow(process, "^Ossary$");
        QVERIFY2(!window.isNull(), "the window Ossary never showed");

        if (firstSignal == 0)
            QVERIFY(xTool(QStringLiteral(CLOSE_WINDOW), {window}).has_value());
        else
            QCOMPARE(::kill(pid_t(process.processId()), firstSignal), 0);
        QTRY_VERIFY2_WITH_TIMEOUT(readAll(log).endsWith("ShutdownWinIo\n"),
                                  "the close never reached ShutdownWinIo", exitTimeout);
        QVERIFY2(!process.waitForFinished(0), "the program ended before the signal");
        QCOMPARE(::kill(pid_t(process.processId()), signal), 0);

        const Ending ending = waitForEnd(process);
        QVERIFY2(ending.finished, "the program did not end at the signal");
        QCOMPARE(ending.exitStatus, QProcess::CrashExit);
        QCOMPARE(ending.exitCode, signal);
        QVERIFY2(ending.standardError.contains("tarnwick: ended while closing: the port library's "
                                               "ShutdownWinIo had not returned\n"),
                 qPrintable(ending.standardError));
        QCOMPARE(readAll(log),
                 QByteArray("InitializeWinIo\nGetPortVal\nGetPortVal\nShutdownWinIo\n"));
        expectNoCoreFile({work("program")});
    }

    // Where the window system cannot be reached, the program says which part failed, what was
    // tried and what to do, and ends with status 1: no abort, no core, not Qt's advice to
    // reinstall the application. A display that cannot be reached is not a missing plugin, and
    // a plugin that is missing or broken is not a display.
    void noWindowSystem_data() {
        QTest::addColumn<QString>("display");  // DISPLAY: unset when empty
        QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM: unset when empty
        QTest::addColumn<QString>("setUp");    // what else is broken
        QTest::addColumn<QStringList>("said"); // lines of standard error, %1 the plugin folder
        QTest::addColumn<QStringList>("notSaid");

        const QString noDisplay =
            "tarnwick: no display could be reached (%2), so the window cannot open\n";
        const QString startElsewhere =
            "tarnwick: Start Tarnwick in a desktop session, or set DISPLAY (X11) or "
            "WAYLAND_DISPLAY (Wayland) to a display you may open windows on.\n";
        const QString reinstall = "tarnwick: Reinstall Qt's platform plugins, Debian's package "
                                  "qt6-qpa-plugins: sudo apt install --reinstall qt6-qpa-plugins\n";
        const QString orAnother = "tarnwick: Or leave QT_QPA_PLATFORM unset, or set it to xcb "
                                  "(X11) or wayland (Wayland); installed here: ";
        const QStringList displayLines = {noDisplay, startElsewhere};
        const QStringList notPlugin = {"Reinstalling", "qt6-qpa-plugins",
                                       "tarnwick: the Qt platform plugin"};
        const QStringList notDisplay = {"Reinstalling", "no display could be reached"};

        QTest::newRow("DISPLAY unset, xcb") << ""
                                            << "xcb"
                                            << "" << displayLines << notPlugin;
        QTest::newRow("DISPLAY unset, Qt's choice") << ""
                                                    << ""
                                                    << "" << displayLines << notPlugin;
        QTest::newRow("a display nobody serves") << ":9999"
                                                 << "xcb"
                                                 << "" << displayLines << notPlugin;
        QTest::newRow("a display that refuses us") << "refusing"
                                                   << "xcb"
                                                   << "" << displayLines << notPlugin;
        QTest::newRow("a platform plugin that is not there")
            << "working"
            << "nonexistent"
            << ""
            << QStringList{"tarnwick: the Qt platform plugin \"nonexistent\" is not installed, so "
                           "the window cannot open (QT_QPA_PLATFORM=nonexistent; Qt looked in "
                           "%1)\n",
                           reinstall, orAnother}
            << notDisplay;
        // As without Debian's qt6-qpa-plugins: Qt's plugin folder, as qt.conf beside the
        // program names it, has no platform plugins.
        QTest::newRow("Qt's platform plugins not installed")
            << "working"
            << ""
            << "no plugins"
            << QStringList{"tarnwick: the Qt platform plugin \"xcb\" is not installed, so the "
                           "window cannot open (QT_QPA_PLATFORM is not set; Qt looked in %1)\n",
                           reinstall}
            << notDisplay + QStringList{"QT_QPA_PLATFORM unset"};
        // A library the xcb plugin needs, broken where the dynamic loader looks first, as a
        // partial upgrade or a damaged disk leaves it.
        QTest::newRow("a platform plugin that cannot be loaded")
            << "working"
            << "xcb"
            << "broken plugin library"
            << QStringList{"tarnwick: the Qt platform plugin \"xcb\" was found but could not be "
                           "started, so the window cannot open (QT_QPA_PLATFORM=xcb; Qt looked "
                           "in %1): unless Qt said why above, it or a library it needs is "
                           "missing or broken, and QT_DEBUG_PLUGINS=1 shows which\n",
                           reinstall, orAnother}
            << notDisplay;
    }

    void noWindowSystem() {
        QFETCH(QString, display);
        QFETCH(QString, platform);
        QFETCH(QString, setUp);
        QFETCH(QStringList, said);
        QFETCH(QStringList, notSaid);
        QProcess refusing;
        if (display == "refusing") {
            // A server that admits only clients with a cookie we do not have.
            if (QStandardPaths::findExecutable("xauth").isEmpty())
                QSKIP("xauth is missing: ./build.sh test installs it");
            const QString cookies = work("server.auth");
            QVERIFY(QProcess::execute("xauth", {"-f", cookies, "add", ":0", ".",
                                                "0123456789abcdef0123456789abcdef"}) == 0);
            display = startXServer(refusing, {"-auth", cookies});
            QVERIFY2(!display.isEmpty(), "Xvfb did not tell its display");
        } else if (display == "working") {
            display = m_display;
        }

        const QString program = installProgram("program");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_QPA_PLATFORM_PLUGIN_PATH",
              "QT_PLUGIN_PATH", "XAUTHORITY", "XDG_SESSION_TYPE", "LD_LIBRARY_PATH"})
            environment.remove(name);
        if (!display.isEmpty())
            environment.insert("DISPLAY", display);
        if (!platform.isEmpty())
            environment.insert("QT_QPA_PLATFORM", platform);
        environment.insert("XAUTHORITY", work("no-cookies"));
        QString pluginFolder = QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms";
        if (setUp == "no plugins") {
            QVERIFY(QDir().mkpath(work("no-plugins")));
            QVERIFY(writeFile(work("program/qt.conf"),
                              "[Paths]\nPlugins=" + work("no-plugins").toUtf8() + "\n"));
            pluginFolder = work("no-plugins/platforms");
        } else if (setUp == "broken plugin library") {
            // Qt's own library of the xcb plugin, which the program itself does not load.
            const QString needed = QStringLiteral("libQt6XcbQpa.so.6");
            if (!readAll(pluginFolder + "/libqxcb.so").contains(needed.toUtf8()))
                QSKIP("this Qt's xcb plugin does not need libQt6XcbQpa");
            QVERIFY(QDir().mkpath(work("broken-libraries")));
            QVERIFY(writeFile(work("broken-libraries/" + needed), QByteArray()));
            environment.insert("LD_LIBRARY_PATH", work("broken-libraries"));
        }

        QProcess process;
        QVERIFY(startProgram(process, program, work("program"), environment));
        const Ending ending = waitForEnd(process);
        if (refusing.state() != QProcess::NotRunning)
            stopXServer(refusing);
        QVERIFY2(ending.finished, "the program did not end within the bound");

        const QString &standardError = ending.standardError;
        QVERIFY2(ending.exitStatus == QProcess::NormalExit, qPrintable(standardError));
        QCOMPARE(ending.exitCode, 1);
        const QString named = display.isEmpty() ? "DISPLAY is not set" : "DISPLAY=" + display;
        for (const QString &line : said)
            QVERIFY2(standardError.contains(
                         QString(line).replace("%1", pluginFolder).replace("%2", named)),
                     qPrintable("standard error lacks \"" + line + "\": " + standardError));
        for (const QString &part : notSaid)
            QVERIFY2(!standardError.contains(part),
                     qPrintable("standard error says \"" + part + "\": " + standardError));
        expectNoCoreFile({work("program")});
    }

    // A "WinIo.dll" anywhere but beside the executable is never loaded, even where a loader
    // that searches would find it; the program reports the one missing beside it.
    void libraryElsewhereIsNeverLoaded_data() {
        QTest::addColumn<QString>("place");
        QTest::newRow("current directory") << "current directory";
        QTest::newRow("LD_LIBRARY_PATH") << "LD_LIBRARY_PATH";
        QTest::newRow("system library folder") << "system library folder";
        QTest::newRow("beside a link to the program") << "beside a link";
    }
    void libraryElsewhereIsNeverLoaded() {
        QFETCH(QString, place);
        QString program = installProgram("program");
        const QString elsewhere = work("elsewhere");
        QVERIFY(QDir().mkdir(elsewhere));
        const QString marker = work("marker");
        QProcessEnvironment extra;
        extra.insert("PLANTED_LIBRARY_MARKER", marker);
        QString directory = work("program");

        if (place == "current directory") {
            QVERIFY(plant(elsewhere + "/" + libraryName));
            directory = elsewhere;
        } else if (place == "LD_LIBRARY_PATH") {
            QVERIFY(plant(elsewhere + "/" + libraryName));
            extra.insert("LD_LIBRARY_PATH", elsewhere);
        } else if (place == "system library folder") {
            if (!plant(QStringLiteral(SYSTEM_LIBRARY_DIR "/") + libraryName))
                QSKIP("cannot place a library in " SYSTEM_LIBRARY_DIR " here (run as root)");
        } else if (place == "beside a link") {
            QVERIFY(plant(elsewhere + "/" + libraryName));
            const QString link = elsewhere + "/tarnwick";
            QVERIFY(QFile::link(program, link));
            program = link;
            directory = elsewhere;
        }

        // Where the dynamic loader searches, a bare-name load does find the planted library.
        if (place == "LD_LIBRARY_PATH" || place == "system library folder") {
            QProcess loader;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            for (const QString &key : extra.keys())
                environment.insert(key, extra.value(key));
            loader.setProcessEnvironment(environment);
            loader.start(QStringLiteral(NAIVE_LOADER), {libraryName});
            QVERIFY(loader.waitForFinished(exitTimeout));
            QVERIFY2(loader.exitCode() == 0, loader.readAllStandardError().constData());
            QVERIFY(QFile::exists(marker));
            QVERIFY(QFile::remove(marker));
        }

        const Outcome outcome = run(program, directory, extra, Trigger::None);
        QVERIFY2(outcome.problem.isEmpty(), qPrintable(outcome.problem));
        QVERIFY2(!QFile::exists(marker), "the planted library was loaded");
        QCOMPARE(outcome.exitStatus, QProcess::NormalExit);
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY(outcome.reportShown);
        QVERIFY(!outcome.mainWindowShown);
        QVERIFY2(outcome.standardError.contains(work("program/" + libraryName)),
                 qPrintable(outcome.standardError));
        QVERIFY2(outcome.standardError.contains("No such file or directory"),
                 qPrintable(outcome.standardError));
        expectNoCoreFile({work("program"), elsewhere});
    }
};

QTEST_GUILESS_MAIN(TestBrokenInstalls)
#include "tst_broken_installs.moc"
