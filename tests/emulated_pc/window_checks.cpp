// The program's window on the emulated PC's parallel port, driven by clicks on its widgets, with
// the hardware WinIo.dll beside this program. Descriptor 3 is /dev/port, opened by root for
// reading and writing: what the window shows and writes is checked against what that other path
// sees, and each row puts into the data register, through it, the byte it starts from, so that
// every row passes alone. WINDOW_DATA_PORT names, in hex, the data register of the port the
// kernel knows (378 unless set), where the window must start.
#include "frm_tarnwick.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

constexpr int referenceFd = 3;

std::uint16_t expectedDataPort() {
    const char *port = std::getenv("WINDOW_DATA_PORT");
    return static_cast<std::uint16_t>(std::strtoul(port ? port : "378", nullptr, 16));
}

const std::uint16_t dataPort = expectedDataPort();
const std::uint16_t statusPort = dataPort + 1;

int reference(std::uint16_t port) {
    unsigned char byte = 0;
    return pread(referenceFd, &byte, 1, port) == 1 ? byte : -1;
}

// As another program would, behind the window's back.
bool putByte(std::uint16_t port, int value) {
    const auto byte = static_cast<unsigned char>(value);
    return pwrite(referenceFd, &byte, 1, port) == 1 && reference(port) == value;
}

QString hex(int value) {
    return QString::number(value, 16).toUpper();
}

} // namespace

class WindowOnEmulatedPc : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(reference(dataPort) >= 0, "no /dev/port on descriptor 3"); }

    void init() { m_answerer = std::make_unique<MessageBoxAnswerer>(); }

    void cleanup() {
        m_window.reset();
        const QList<SeenMessageBox> seen = m_answerer->seen;
        m_answerer.reset();
        QVERIFY2(seen.isEmpty(), qPrintable("a message box: " + seen.value(0).text));
    }

    // The window opens showing both registers as they are.
    void startShowsBothRegisters() {
        QVERIFY2(putByte(dataPort, 0x5A), "descriptor 3 does not write the data register");
        QVERIFY(openWindow());
        QCOMPARE(textOf("TxtPortAddr"), hex(dataPort));
        QCOMPARE(textOf("TxtPortAddr1"), hex(statusPort));
        QCOMPARE(textOf("TxtPortByte"), QString("5A"));
        QCOMPARE(textOf("TxtPortByte1"), hex(reference(statusPort)));
    }

    // From a register holding 5A, which the boxes do not show: each click writes the byte of
    // all eight boxes.
    void clicksWriteTheDataRegister_data() {
        QTest::addColumn<QStringList>("boxes"); // clicked in this order
        QTest::addColumn<int>("expected");
        QTest::newRow("D0") << QStringList{"Check1"} << 0x01;
        QTest::newRow("D0 then D3") << QStringList{"Check1", "Check4"} << 0x09;
        QTest::newRow("D0, D3 then D7") << QStringList{"Check1", "Check4", "Check8"} << 0x89;
    }
    void clicksWriteTheDataRegister() {
        QFETCH(QStringList, boxes);
        QFETCH(int, expected);
        QVERIFY2(putByte(dataPort, 0x5A), "descriptor 3 does not write the data register");
        QVERIFY(openWindow());
        for (const QString &box : boxes)
            QTest::mouseClick(m_window->findChild<QCheckBox *>(box), Qt::LeftButton);
        QCOMPARE(reference(dataPort), expected);
        QCOMPARE(textOf("TxtPortByte"), hex(expected));
    }

    // Read fetches both registers afresh, after another program has changed the data register.
    void readShowsBothRegisters() {
        QVERIFY2(putByte(dataPort, 0x5A), "descriptor 3 does not write the data register");
        QVERIFY(openWindow());
        QVERIFY(putByte(dataPort, 0xC3));
        QTest::mouseClick(m_window->findChild<QPushButton *>("BtnGet"), Qt::LeftButton);
        const int status = reference(statusPort);
        QCOMPARE(textOf("TxtPortByte"), QString("C3"));
        QCOMPARE(textOf("TxtPortByte1"), hex(status));
        for (int bit = 0; bit < 8; ++bit) {
            const QString name = QString("Check%1").arg(9 + bit);
            QCOMPARE(m_window->findChild<QCheckBox *>(name)->isChecked(),
                     (status & (1 << bit)) != 0);
        }
    }

private:
    bool openWindow() {
        m_window = std::make_unique<FrmTarnwick>();
        return startWindow(*m_window);
    }

    QString textOf(const char *name) const {
        return m_window->findChild<QLineEdit *>(name)->text();
    }

    std::unique_ptr<MessageBoxAnswerer> m_answerer;
    std::unique_ptr<FrmTarnwick> m_window;
};

QTEST_MAIN(WindowOnEmulatedPc)
#include "window_checks.moc"
