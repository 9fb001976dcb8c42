// Where the window starts: the first parallel port the kernel knows, read from a folder laid
// out as /proc/sys/dev/parport.
#include "library.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

// Each row describes a small folder tree, which the test builds in a fresh temporary directory and
// hands to PortIo::firstParallelPortBaseIn. The result is compared as an int, so that -1 can stand
// for no answer beside every 16-bit address.
class TestFirstParallelPort : public QObject {
    Q_OBJECT

private slots:
    // The files hold decimal numbers, the expected bases are hexadecimal: 888 is 0x378. The first
    // number counts.
    void baseOfTheLowestNumberedPort_data() {
        QTest::addColumn<QStringList>("entries"); // "parportN=text" for base-addr, or a folder
        QTest::addColumn<int>("base");            // -1: the platform cannot tell

        QTest::newRow("one port at 378") << QStringList{"parport0=888\t1912\n"} << 0x378;
        QTest::newRow("two ports, the first at 278")
            << QStringList{"default", "parport0=632\t1656\n", "parport1=888\t1912\n"} << 0x278;
        // As text "parport10" sorts before "parport2"; as numbers 2 comes first, so 956 (0x3BC)
        // wins.
        QTest::newRow("numbers, not names, are compared")
            << QStringList{"parport10=888\t1912\n", "parport2=956\t1980\n"} << 0x3BC;
        QTest::newRow("a card high in the I/O space")
            << QStringList{"parport0=53264\t53256\n"} << 0xD010;
        QTest::newRow("no port") << QStringList{"default"} << -1;
        QTest::newRow("no parallel port driver") << QStringList{"(no folder)"} << -1;
        // A folder stands for a file that cannot be read, whoever runs the test.
        QTest::newRow("unreadable base-addr")
            << QStringList{"parport0/base-addr/", "parport1=888\t1912\n"} << -1;
        QTest::newRow("no base-addr") << QStringList{"parport0/", "parport1=888\t1912\n"} << -1;
        QTest::newRow("no number in base-addr") << QStringList{"parport0=none\n"} << -1;
        // The status register is at base + 1, and 65536 no longer fits in 16 bits.
        QTest::newRow("no room for the status register") << QStringList{"parport0=65535\n"} << -1;
    }
    void baseOfTheLowestNumberedPort() {
        QFETCH(QStringList, entries);
        QFETCH(int, base);

        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString folder = work.path() + "/parport";
        for (const QString &entry : entries) {
            if (entry == "(no folder)")
                continue;
            // Also creates the parport folder itself, so skipping "(no folder)" leaves it absent.
            QVERIFY(QDir().mkpath(folder + "/" + entry.section('=', 0, 0)));
            if (!entry.contains('='))
                continue;
            // Closed at the end of each pass, so the text is on disk before the lookup reads it.
            QFile file(folder + "/" + entry.section('=', 0, 0) + "/base-addr");
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(entry.section('=', 1).toUtf8());
        }

        const std::optional<std::uint16_t> found =
            PortIo::firstParallelPortBaseIn(folder.toStdString());
        QCOMPARE(found ? int(*found) : -1, base);
    }
};

QTEST_APPLESS_MAIN(TestFirstParallelPort)
#include "tst_first_parallel_port.moc"
