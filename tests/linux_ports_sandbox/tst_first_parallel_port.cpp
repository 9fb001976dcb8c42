// Where the window starts on the hardware library: the first parallel port the kernel lists, as
// the library's GetWinIoFirstParallelPort gives it, read from its sandboxed build on folders
// laid out as /proc/sys/dev/parport.
#include "winio.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <dirent.h>
#include <dlfcn.h>

namespace {

const QString root = QStringLiteral(SANDBOX_ROOT);
const QString ports = root + "/proc/sys/dev/parport";

// The port folders in the order readdir gives them.
QStringList listed() {
    QStringList names;
    if (DIR *folder = opendir(QFile::encodeName(ports).constData())) {
        while (const dirent *entry = readdir(folder))
            if (QByteArray(entry->d_name).startsWith("parport"))
                names << QString::fromLatin1(entry->d_name);
        closedir(folder);
    }
    return names;
}

bool makeBaseAddress(const QString &port, const QByteArray &text) {
    QDir().mkpath(ports + "/" + port);
    QFile file(ports + "/" + port + "/base-addr");
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

class TestFirstParallelPort : public QObject {
    Q_OBJECT

    GetWinIoFirstParallelPortFunction m_firstPort = nullptr;
    GetWinIoReasonFunction m_reason = nullptr;

    QString reason() const {
        char text[4096] = {};
        m_reason(text, sizeof text);
        return QString::fromUtf8(text);
    }
    // The base the library gives, or -1 when it says there is none.
    int firstPort() const {
        std::uint16_t base = 0x5A5A;
        return m_firstPort(&base) ? int(base) : -1;
    }

private slots:
    void initTestCase() {
        void *library = dlopen(SANDBOXED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(library, dlerror());
        m_firstPort = reinterpret_cast<GetWinIoFirstParallelPortFunction>(
            dlsym(library, "GetWinIoFirstParallelPort"));
        m_reason = reinterpret_cast<GetWinIoReasonFunction>(dlsym(library, "GetWinIoReason"));
        QVERIFY(m_firstPort && m_reason);
    }
    void init() { QDir(root).removeRecursively(); }
    void cleanupTestCase() { QDir(root).removeRecursively(); }

    void baseOfTheLowestNumberedPort_data() {
        QTest::addColumn<QStringList>("entries"); // "parportN=text" for base-addr, or a folder
        QTest::addColumn<int>("base");            // -1: none
        QTest::addColumn<QString>("reason");      // what the reason says when there is none

        QTest::newRow("one port at 378") << QStringList{"parport0=888\t1912\n"} << 0x378 << "";
        QTest::newRow("two ports, the first at 278")
            << QStringList{"default", "parport0=632\t1656\n", "parport1=888\t1912\n"} << 0x278
            << "";
        QTest::newRow("numbers, not names, are compared")
            << QStringList{"parport10=888\t1912\n", "parport2=956\t1980\n"} << 0x3BC << "";
        QTest::newRow("a card high in the I/O space")
            << QStringList{"parport0=53264\t53256\n"} << 0xD010 << "";
        QTest::newRow("no port") << QStringList{"default"} << -1
                                 << "/proc/sys/dev/parport: no parallel port listed";
        QTest::newRow("no parallel port driver")
            << QStringList{"(no folder)"} << -1
            << "/proc/sys/dev/parport: No such file or directory";
        // A folder stands for a file that cannot be read, whoever runs the test.
        QTest::newRow("unreadable base-addr")
            << QStringList{"parport0/base-addr/", "parport1=888\t1912\n"} << -1
            << "parport0/base-addr: Wrong medium type";
        QTest::newRow("no base-addr") << QStringList{"parport0/", "parport1=888\t1912\n"} << -1
                                      << "parport0/base-addr: No such file or directory";
        QTest::newRow("no number in base-addr")
            << QStringList{"parport0=none\n"} << -1 << "no base address in \"none\"";
        QTest::newRow("no room for the status and control registers")
            << QStringList{"parport0=65534\n"} << -1 << "no base address in \"65534\"";
        QTest::newRow("room for them") << QStringList{"parport0=65533\n"} << 0xFFFD << "";
    }
    void baseOfTheLowestNumberedPort() {
        QFETCH(QStringList, entries);
        QFETCH(int, base);
        QFETCH(QString, reason);
        for (const QString &entry : entries) {
            if (entry == "(no folder)")
                continue;
            const QString name = entry.section('=', 0, 0);
            if (entry.contains('='))
                QVERIFY(makeBaseAddress(name, entry.section('=', 1).toUtf8()));
            else
                QVERIFY(QDir().mkpath(ports + "/" + name));
        }
        QCOMPARE(firstPort(), base);
        if (base < 0)
            QVERIFY2(this->reason().contains(reason), qPrintable(this->reason()));
        else
            QCOMPARE(this->reason(), QString());
    }

    // The lowest number wins whatever order the folder lists the ports in. The ports are made
    // in several sets and orders, so that readdir gives at least one of them out of order.
    void lowestWhateverTheListingOrder() {
        bool seenOutOfOrder = false;
        for (int lowest = 0; lowest < 8; ++lowest) {
            for (bool descending : {false, true}) {
                QDir(root).removeRecursively();
                for (int i = 0; i < 12; ++i) {
                    const int number = lowest + (descending ? 11 - i : i);
                    QVERIFY(makeBaseAddress(QString("parport%1").arg(number),
                                            QByteArray::number(0x200 + 8 * number) + "\t0\n"));
                }
                const QStringList order = listed();
                QCOMPARE(order.size(), 12);
                seenOutOfOrder =
                    seenOutOfOrder || order.first() != QString("parport%1").arg(lowest);
                QVERIFY2(firstPort() == 0x200 + 8 * lowest, qPrintable(order.join(' ')));
            }
        }
        QVERIFY2(seenOutOfOrder, "readdir listed every set in order: the case proves nothing here");
    }

    void noVariableForTheBase() {
        QVERIFY(makeBaseAddress("parport0", "888\t1912\n"));
        QVERIFY(!m_firstPort(nullptr));
        QVERIFY(reason().contains("no variable"));
    }
};

QTEST_GUILESS_MAIN(TestFirstParallelPort)
#include "tst_first_parallel_port.moc"
