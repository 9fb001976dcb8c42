// Where the window starts on the hardware library: the first parallel port the library serves,
// as its GetWinIoFirstParallelPort gives it once InitializeWinIo has succeeded, read from its
// sandboxed build on devices and /proc/sys/dev/parport laid out as files.
#include "sandbox_files.h"
#include "winio.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

const QString root = QStringLiteral(SANDBOX_ROOT);

bool make(const QString &entry) {
    return makeSandboxEntry(root, entry);
}

// A parallel port as the kernel and udev lay it out: its device and its base address.
QStringList port(int number, const QString &baseAddress) {
    return {
        QStringLiteral("dev/parport%1=ABC").arg(number),
        QStringLiteral("proc/sys/dev/parport/parport%1/base-addr=%2").arg(number).arg(baseAddress)};
}

} // namespace

class TestFirstParallelPort : public QObject {
    Q_OBJECT

    SandboxedLibrary m_library;

    QString reason() const { return m_library.lastReason().replace(root, QString()); }
    // The base the library gives, or -1 when it says there is none.
    int firstPort() const {
        std::uint16_t base = 0x5A5A;
        return m_library.firstPort(&base) ? int(base) : -1;
    }

private slots:
    void initTestCase() {
        m_library = loadSandboxedLibrary(SANDBOXED_LIBRARY);
        QVERIFY2(m_library.initialize, "cannot load " SANDBOXED_LIBRARY " and its functions");
    }
    void init() {
        m_library.shutdown();
        QDir(root).removeRecursively();
    }
    void cleanupTestCase() {
        if (m_library.shutdown)
            m_library.shutdown();
        QDir(root).removeRecursively();
    }

    // Every case has /dev/port (as root would), so that the start succeeds with or without a
    // parallel port.
    void firstServedPort_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("base");       // -1: none
        QTest::addColumn<QString>("reason"); // what the reason says when there is none

        QTest::newRow("one port at 378") << port(0, "888\t1912\n") << 0x378 << "";
        QTest::newRow("two ports, the first at 278")
            << port(0, "632\t1656\n") + port(1, "888\t1912\n") << 0x278 << "";
        QTest::newRow("numbers, not names, are compared")
            << port(10, "888\t1912\n") + port(2, "956\t1980\n") << 0x3BC << "";
        QTest::newRow("a card high in the I/O space") << port(0, "53264\t53256\n") << 0xD010 << "";
        QTest::newRow("room for the status and control registers")
            << port(0, "65533\n") << 0xFFFD << "";
        QTest::newRow("a port without an I/O address, at 0") << port(0, "0\t0\n") << 0 << "";
        QTest::newRow("no port") << QStringList{"proc/sys/dev/parport/default/"} << -1
                                 << "no parallel port was found at the start";

        // The kernel lists parport0, but the library cannot serve it: the window opens on the
        // one after it.
        QTest::newRow("a first port whose device cannot be opened")
            << QStringList{"dev/parport0/", "proc/sys/dev/parport/parport0/base-addr=888\t0\n"} +
                   port(1, "632\t1656\n")
            << 0x278 << "";
        QTest::newRow("a first port whose device is no parallel port")
            << QStringList{"dev/parport0=", "proc/sys/dev/parport/parport0/base-addr=888\t0\n"} +
                   port(1, "632\t1656\n")
            << 0x278 << "";
        QTest::newRow("unreadable base-addr")
            << QStringList{"dev/parport0=ABC", "proc/sys/dev/parport/parport0/base-addr/"} +
                   port(1, "888\t1912\n")
            << 0x378 << "";
        QTest::newRow("no base-addr")
            << QStringList{"dev/parport0=ABC", "proc/sys/dev/parport/parport0/"} +
                   port(1, "888\t1912\n")
            << 0x378 << "";
        QTest::newRow("no number in base-addr")
            << port(0, "none\n") << -1 << "no parallel port was found at the start";
        QTest::newRow("no room for the status and control registers")
            << port(0, "65534\n") << -1 << "no parallel port was found at the start";

        // Held by another program at the start: served per call (its calls wait for it), or,
        // with the I/O privilege, refused for the run.
        const QStringList held = port(0, "888\t1912\n") + port(1, "632\t1656\n") +
                                 QStringList{"proc/sys/dev/parport/parport0/devices/active=ppdev0"};
        QTest::newRow("a first port held, claimed for each call") << held << 0x378 << "";
        QTest::newRow("a first port held, with the I/O privilege")
            << held + QStringList{"io_privilege=1024"} << 0x278 << "";
        QTest::newRow("the only port held, with the I/O privilege")
            << port(0, "888\t1912\n") +
                   QStringList{"proc/sys/dev/parport/parport0/devices/active=ppdev0",
                               "io_privilege=1024"}
            << -1
            << "no parallel port can be used: /dev/parport0: the port is held by another "
               "program, through ppdev (ppdev0): close that program, then start again";
    }
    void firstServedPort() {
        QFETCH(QStringList, entries);
        QFETCH(int, base);
        QFETCH(QString, reason);
        for (const QString &entry : entries + QStringList{"dev/port"})
            QVERIFY2(make(entry), qPrintable(entry));
        QVERIFY2(m_library.initialize(), qPrintable(this->reason()));
        QCOMPARE(firstPort(), base);
        QCOMPARE(this->reason(), reason);
    }

    void notBeforeTheStart() {
        QVERIFY(make("dev/port"));
        for (const QString &entry : port(0, "888\t1912\n"))
            QVERIFY(make(entry));
        QCOMPARE(firstPort(), -1);
        QVERIFY2(reason().contains("the library is not started"), qPrintable(reason()));
        QVERIFY(m_library.initialize());
        m_library.shutdown();
        QCOMPARE(firstPort(), -1);
        QVERIFY2(reason().contains("the library is not started"), qPrintable(reason()));
    }

    void noVariableForTheBase() {
        QVERIFY(!m_library.firstPort(nullptr));
        QVERIFY(reason().contains("no variable"));
    }
};

QTEST_GUILESS_MAIN(TestFirstParallelPort)
#include "tst_first_parallel_port.moc"
