// The reasons the hardware library gives through GetWinIoReason, read from its sandboxed build
// on files laid out as the machine's devices and kernel files would be. Each case starts from
// an empty sandbox folder, makes the files it names, runs a few calls and reads the reason the
// last one left: one line per problem, in the order the library met them.
#include "sandbox_files.h"
#include "winio.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <grp.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const QString root = QStringLiteral(SANDBOX_ROOT);

// Root passes every permission check, which would hide the library's reasons for a device it
// may not open; without these two capabilities root meets the file modes as anyone does.
bool meetFileModes() {
    if (geteuid() != 0)
        return true;
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    data[0].effective &= ~(1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH);
    return syscall(SYS_capset, &header, data) == 0;
}

bool make(const QString &entry) {
    return makeSandboxEntry(root, entry);
}

} // namespace

class TestLinuxPortsReasons : public QObject {
    Q_OBJECT

    SandboxedLibrary m_library;

    QString reason() const { return m_library.lastReason(); }

    // One call, as a case names it: "InitializeWinIo", "ShutdownWinIo", "GetPortVal 378",
    // "SetPortVal 379", with " size N" for another size and " null" for no variable; or
    // "holder N NAME", another holder of parallel port N from now on.
    bool call(const QString &step) {
        const QStringList words = step.split(' ');
        if (words[0] == "holder")
            return make(QStringLiteral("proc/sys/dev/parport/parport%1/devices/active=%2\n")
                            .arg(words[1], words[2]));
        if (words[0] == "InitializeWinIo")
            return m_library.initialize() != 0;
        if (words[0] == "ShutdownWinIo") {
            m_library.shutdown();
            return true;
        }
        const auto port = static_cast<uint16_t>(words.value(1).toUInt(nullptr, 16));
        const int sizeAt = words.indexOf("size");
        const auto size = static_cast<uint8_t>(sizeAt > 0 ? words.value(sizeAt + 1).toUInt() : 1);
        uint32_t value = 0;
        if (words[0] == "GetPortVal")
            return m_library.get(port, words.contains("null") ? nullptr : &value, size) != 0;
        return m_library.set(port, 0x5A, size) != 0;
    }

private slots:
    void initTestCase() {
        QVERIFY2(meetFileModes(), "cannot give up root's way past file modes");
        m_library = loadSandboxedLibrary(SANDBOXED_LIBRARY);
        QVERIFY2(m_library.initialize, "cannot load " SANDBOXED_LIBRARY " and its functions");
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

    void reasonOfTheLastCall_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("calls");     // separated by "; "
        QTest::addColumn<bool>("succeeds");     // the last call's result
        QTest::addColumn<QStringList>("lines"); // what each line of the reason holds

        const QString noPort = "/dev/port: No such file or directory";
        const QString noParallelPort = "/dev/parportN: none found (is there a parallel port, and "
                                       "is the ppdev module loaded?)";
        const QString rootOnly = "/dev/port: Permission denied (only root or a process with "
                                 "CAP_SYS_RAWIO may open it)";
        const QString baseAddress = "proc/sys/dev/parport/parport0/base-addr";

        QTest::newRow("nothing there")
            << QStringList{} << "InitializeWinIo" << false << QStringList{noParallelPort, noPort};
        QTest::newRow("dev/port root's only") << QStringList{"dev/port:000"} << "InitializeWinIo"
                                              << false << QStringList{noParallelPort, rootOnly};
        QTest::newRow("kernel lockdown")
            << QStringList{"dev/port:000",
                           "sys/kernel/security/lockdown=none [integrity] confidentiality\n"}
            << "InitializeWinIo" << false
            << QStringList{noParallelPort, "/dev/port: Permission denied (the kernel is locked "
                                           "down (integrity), which forbids it even to root)"};
        QTest::newRow("no lockdown")
            << QStringList{"dev/port:000",
                           "sys/kernel/security/lockdown=[none] integrity confidentiality\n"}
            << "InitializeWinIo" << false << QStringList{noParallelPort, rootOnly};
        QTest::newRow("unreadable base-addr")
            << QStringList{"dev/parport0", baseAddress + ":000"} << "InitializeWinIo" << false
            << QStringList{"/" + baseAddress + ": Permission denied", noPort};
        QTest::newRow("no number in base-addr")
            << QStringList{"dev/parport0", baseAddress + "=none\n"} << "InitializeWinIo" << false
            << QStringList{"/" + baseAddress + ": no base address in \"none\"", noPort};
        QTest::newRow("a parallel port device that cannot be claimed")
            << QStringList{"dev/parport0=", baseAddress + "=888\t1912\n"} << "InitializeWinIo"
            << false
            << QStringList{"/dev/parport0: cannot claim the port: Inappropriate ioctl for device",
                           noPort};
        QTest::newRow("a USB printer cable and no parallel port")
            << QStringList{"dev/usb/lp0=", "dev/usb/hiddev0="} << "InitializeWinIo" << false
            << QStringList{"/dev/parportN: none found (/dev/usb/lp0 is a USB printer cable, which "
                           "prints but cannot drive single pins: a parallel port card or a USB "
                           "adapter that the kernel's parport driver serves can)",
                           noPort};

        // A member of lp, who may not open /dev/port, on a port at 378 that another may hold.
        const QStringList lpMember = {"dev/port:000", "dev/parport0=ABC",
                                      baseAddress + "=888\t1912\n",
                                      "proc/sys/dev/parport/parport0/devices/active=none\n"};
        const QString heldByProgram = "/dev/parport0: the port is held by another program, "
                                      "through ppdev (ppdev0): close that program, then ";
        QTest::newRow("the only port held at the start, said alone")
            << lpMember << "holder 0 ppdev0; InitializeWinIo" << false
            << QStringList{heldByProgram + "start again"};
        QTest::newRow("a port held at a call")
            << lpMember << "InitializeWinIo; holder 0 ppdev0; GetPortVal 378" << false
            << QStringList{heldByProgram + "try again"};
        QTest::newRow("a port held by another driver")
            << lpMember << "InitializeWinIo; holder 0 ppa; SetPortVal 378" << false
            << QStringList{"/dev/parport0: the port is held by ppa: stop what uses it, then try "
                           "again"};
        QTest::newRow("a port let go again")
            << lpMember
            << "InitializeWinIo; holder 0 ppdev0; GetPortVal 378; holder 0 none; "
               "GetPortVal 378"
            << true << QStringList{};
        const QStringList twoPorts =
            lpMember +
            QStringList{"dev/parport1=DEF", "proc/sys/dev/parport/parport1/base-addr=632\t1656\n"};
        QTest::newRow("two ports, one held: the start")
            << twoPorts << "holder 0 ppdev0; InitializeWinIo" << true << QStringList{};
        QTest::newRow("two ports, one held: the free one")
            << twoPorts << "holder 0 ppdev0; InitializeWinIo; SetPortVal 27A" << true
            << QStringList{};
        QTest::newRow("two ports, one held: the held one")
            << twoPorts << "holder 0 ppdev0; InitializeWinIo; GetPortVal 379" << false
            << QStringList{heldByProgram + "try again"};

        // The window puts "Port 3F8: " before the reason: it does not name the port again.
        QTest::newRow("another port, to a member of lp")
            << lpMember << "InitializeWinIo; GetPortVal 3F8" << false
            << QStringList{"not a register of a parallel port (378-37A), and /dev/port is not "
                           "open: only root may reach other ports"};
        QTest::newRow("a status write, to a member of lp")
            << lpMember << "InitializeWinIo; SetPortVal 379" << false
            << QStringList{"the status register of the parallel port at 378: ppdev cannot write "
                           "it, and only root may write it, through /dev/port"};
        const QStringList lockedDown =
            lpMember +
            QStringList{"sys/kernel/security/lockdown=none [integrity] confidentiality\n"};
        QTest::newRow("another port, under lockdown")
            << lockedDown << "InitializeWinIo; GetPortVal 3F8" << false
            << QStringList{"not a register of a parallel port (378-37A), and /dev/port is not "
                           "open: the kernel is locked down (integrity), which refuses /dev/port "
                           "even to root"};
        QTest::newRow("a status write, under lockdown")
            << lockedDown << "InitializeWinIo; SetPortVal 379" << false
            << QStringList{"the status register of the parallel port at 378: ppdev cannot write "
                           "it, and the kernel is locked down (integrity), which refuses "
                           "/dev/port even to root"};
        QTest::newRow("a start clears the reason")
            << QStringList{"dev/port"} << "GetPortVal 378; InitializeWinIo" << true
            << QStringList{};

        const QString notStarted = "the library is not started: InitializeWinIo has not "
                                   "succeeded, or ShutdownWinIo has been called since";
        QTest::newRow("read before the start")
            << QStringList{"dev/port"} << "GetPortVal 378" << false << QStringList{notStarted};
        QTest::newRow("write after ShutdownWinIo")
            << QStringList{"dev/port"} << "InitializeWinIo; ShutdownWinIo; SetPortVal 378" << false
            << QStringList{notStarted};
        QTest::newRow("read after a failed start")
            << QStringList{} << "InitializeWinIo; GetPortVal 378" << false
            << QStringList{notStarted};
        QTest::newRow("read of two bytes")
            << QStringList{"dev/port"} << "InitializeWinIo; GetPortVal 378 size 2" << false
            << QStringList{"GetPortVal(378, size 2): only a byte at a time (size 1) can be read"};
        QTest::newRow("write of four bytes")
            << QStringList{"dev/port"} << "InitializeWinIo; SetPortVal 37A size 4" << false
            << QStringList{
                   "SetPortVal(37A, size 4): only a byte at a time (size 1) can be written"};
        QTest::newRow("read into no variable")
            << QStringList{"dev/port"} << "InitializeWinIo; GetPortVal 379 null" << false
            << QStringList{"GetPortVal(379): no variable to read the byte into"};
        QTest::newRow("read past the end of dev/port")
            << QStringList{"dev/port=only a few bytes"} << "InitializeWinIo; GetPortVal 378"
            << false << QStringList{"reading it through /dev/port: No data available"};
        QTest::newRow("a read clears the reason")
            << QStringList{"dev/port"} << "InitializeWinIo; GetPortVal 378 size 2; GetPortVal 378"
            << true << QStringList{};
        QTest::newRow("a write clears the reason")
            << QStringList{"dev/port"} << "InitializeWinIo; SetPortVal 378 size 2; SetPortVal 378"
            << true << QStringList{};
    }
    void reasonOfTheLastCall() {
        QFETCH(QStringList, files);
        QFETCH(QString, calls);
        QFETCH(bool, succeeds);
        QFETCH(QStringList, lines);

        for (const QString &entry : files)
            QVERIFY2(make(entry), qPrintable(entry));
        bool result = false;
        for (const QString &step : calls.split("; "))
            result = call(step);
        QCOMPARE(result, succeeds);
        // The paths are the sandbox's: the lines are the same but for its folder.
        const QString text = reason().replace(root, QString());
        QCOMPARE(text, lines.join('\n'));
    }

    // A port the kernel gives no address in the PC's I/O space (a USB adapter's base is 0) is
    // reached through ppdev only, where the program addresses it, at 0 to 2; /dev/port, open
    // as root's would be, never reaches those ports.
    void portWithoutAnIoAddress_data() {
        QTest::addColumn<QString>("base");
        QTest::newRow("base 0") << "0\t0\n";
        QTest::newRow("base beyond the I/O space") << "4026531840\t0\n";
    }
    void portWithoutAnIoAddress() {
        QFETCH(QString, base);
        QVERIFY(make("dev/port"));
        QVERIFY(make("dev/parport0=ABC"));
        QVERIFY(make("proc/sys/dev/parport/parport0/base-addr=" + base));
        QVERIFY2(m_library.initialize(), qPrintable(reason()));

        uint32_t value = 0;
        QVERIFY2(m_library.get(1, &value, 1), qPrintable(reason()));
        QCOMPARE(value, uint32_t('B'));
        QVERIFY2(m_library.set(0, 0x5A, 1), qPrintable(reason()));
        QVERIFY(!m_library.set(1, 0x5A, 1));
        QCOMPARE(reason(), "the status register of the parallel port at 0: ppdev cannot write "
                           "it, and that port has no address in the PC's I/O space");
        QVERIFY2(m_library.set(3, 0x33, 1), qPrintable(reason()));

        QFile port(root + "/dev/port");
        QVERIFY(port.open(QIODevice::ReadOnly));
        QCOMPARE(port.read(4), QByteArray("\0\0\0\x33", 4));
        // The device's first claim set the control lines the driver starts with, 0C.
        QFile parallel(root + "/dev/parport0");
        QVERIFY(parallel.open(QIODevice::ReadOnly));
        QCOMPARE(parallel.readAll(), QByteArray("ZB\x0C"));
    }

    // Each port without an I/O address has addresses of its own, in the kernel's order: the
    // first at 0-2, the next at 8-A.
    void twoPortsWithoutAnIoAddress() {
        QVERIFY(make("dev/port"));
        for (const char *port : {"parport0", "parport1"}) {
            QVERIFY(make(QStringLiteral("dev/%1=ABC").arg(port)));
            QVERIFY(make(QStringLiteral("proc/sys/dev/parport/%1/base-addr=0\t0\n").arg(port)));
        }
        QVERIFY2(m_library.initialize(), qPrintable(reason()));
        QVERIFY2(m_library.set(0, 0x30, 1), qPrintable(reason()));
        QVERIFY2(m_library.set(8, 0x38, 1), qPrintable(reason()));
        uint32_t value = 0;
        QVERIFY2(m_library.get(9, &value, 1), qPrintable(reason()));
        QCOMPARE(value, uint32_t('B'));
        QVERIFY(!m_library.set(9, 0, 1));
        QCOMPARE(reason(), "the status register of the parallel port at 8: ppdev cannot write "
                           "it, and that port has no address in the PC's I/O space");
        for (const auto &[port, contents] :
             {std::pair{"parport0", QByteArray("0B\x0C")}, {"parport1", QByteArray("8B\x0C")}}) {
            QFile parallel(root + "/dev/" + port);
            QVERIFY(parallel.open(QIODevice::ReadOnly));
            QCOMPARE(parallel.readAll(), contents);
        }
        QFile ports(root + "/dev/port");
        QVERIFY(ports.open(QIODevice::ReadOnly));
        QCOMPARE(ports.read(16), QByteArray(16, '\0'));
    }

    // A device the user may not open: the remedy names the group that owns it, whichever that
    // is (lp on Debian, uucp or another elsewhere).
    void remedyNamesTheDevicesGroup() {
        QVERIFY(make("dev/parport0:000"));
        const QByteArray device = QFile::encodeName(root + "/dev/parport0");
        // Root may give the file any group; anyone else, a group of their own.
        const gid_t group = geteuid() == 0 ? 1 : getegid();
        QVERIFY(chown(device.constData(), static_cast<uid_t>(-1), group) == 0);
        // A group without a name is given by its number.
        const struct group *owner = getgrgid(group);
        const QString name = owner ? QString::fromUtf8(owner->gr_name) : QString::number(group);
        if (name == "lp")
            QSKIP("the device's group is lp, which would not tell a fixed name apart");
        QVERIFY(!m_library.initialize());
        const QString expected = "/dev/parport0: Permission denied (members of the " + name +
                                 " group may open it: add yourself to that group, then log in "
                                 "again)";
        QVERIFY2(reason().split('\n').contains(root + expected), qPrintable(reason()));
    }

    // The reason is cut to the space it is given, between characters, and its whole length is
    // returned whatever the space.
    void reasonIsCutToTheBuffer() {
        QVERIFY(make("dev/parport0"));
        QVERIFY(make("proc/sys/dev/parport/parport0/base-addr=nöne"));
        QVERIFY(!m_library.initialize());
        const QByteArray whole = reason().toUtf8();
        QVERIFY(whole.endsWith("no base address in \"nöne\"\n" + root.toUtf8() +
                               "/dev/port: No such file or directory"));
        const auto length = static_cast<uint32_t>(whole.size());

        QCOMPARE(m_library.reason(nullptr, 0), length);
        QCOMPARE(m_library.reason(nullptr, 100), length);
        char text[16] = "untouched";
        QCOMPARE(m_library.reason(text, 0), length);
        QCOMPARE(QByteArray(text), QByteArray("untouched"));
        QCOMPARE(m_library.reason(text, 5), length);
        QCOMPARE(QByteArray(text), whole.left(4));

        // Room for the first byte of the two that make ö, but not the second.
        QByteArray cut(whole.size(), 'x');
        const int umlaut = whole.indexOf("ö");
        QCOMPARE(m_library.reason(cut.data(), static_cast<uint32_t>(umlaut + 2)), length);
        QCOMPARE(QByteArray(cut.constData()), whole.left(umlaut));
    }
};

QTEST_GUILESS_MAIN(TestLinuxPortsReasons)
#include "tst_linux_ports_reasons.moc"
