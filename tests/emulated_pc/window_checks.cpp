// The program's window on the emulated PC's parallel port, driven by clicks on its widgets, with
// the hardware WinIo.dll beside this program. Descriptor 3 is /dev/port, opened by root for
// reading: what the window shows and writes is checked against what that other path sees.
// WINDOW_DATA_PORT names, in hex, the data register of the port the kernel knows (378 unless
// set), where the window must start.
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

QString hex(int value) {
    return QString::number(value, 16).toUpper();
}

} // namespace

class WindowOnEmulatedPc : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(reference(dataPort) >= 0, "no /dev/port on descriptor 3");
        m_window = std::make_unique<FrmTarnwick>();
        QVERIFY(startWindow(*m_window));
    }

    void cleanupTestCase() {
        m_window.reset();
        QVERIFY(m_answerer.seen.isEmpty());
    }

    // The init script put 5A in the data register before the program started.
    void startShowsBothRegisters() {
        QCOMPARE(textOf("TxtPortAddr"), hex(dataPort));
        QCOMPARE(textOf("TxtPortAddr1"), hex(statusPort));
        QCOMPARE(textOf("TxtPortByte"), QString("5A"));
        QCOMPARE(textOf("TxtPortByte1"), hex(reference(statusPort)));
    }

    void clicksWriteTheDataRegister_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("expected");
        QTest::newRow("D0") << "Check1" << 0x01;
        QTest::newRow("D3") << "Check4" << 0x09;
        QTest::newRow("D7") << "Check8" << 0x89;
    }
    void clicksWriteTheDataRegister() {
        QFETCH(QString, box);
        QFETCH(int, expected);
        QTest::mouseClick(m_window->findChild<QCheckBox *>(box), Qt::LeftButton);
        QCOMPARE(reference(dataPort), expected);
        QCOMPARE(textOf("TxtPortByte"), hex(expected));
    }

    void readShowsTheStatusByte() {
        QTest::mouseClick(m_window->findChild<QPushButton *>("BtnGet"), Qt::LeftButton);
        const int status = reference(statusPort);
        QCOMPARE(textOf("TxtPortByte"), QString("89"));
        QCOMPARE(textOf("TxtPortByte1"), hex(status));
        for (int bit = 0; bit < 8; ++bit) {
            const QString name = QString("Check%1").arg(9 + bit);
            QCOMPARE(m_window->findChild<QCheckBox *>(name)->isChecked(),
                     (status & (1 << bit)) != 0);
        }
    }

private:
    QString textOf(const char *name) const {
        return m_window->findChild<QLineEdit *>(name)->text();
    }

    MessageBoxAnswerer m_answerer;
    std::unique_ptr<FrmTarnwick> m_window;
};

QTEST_MAIN(WindowOnEmulatedPc)
#include "window_checks.moc"
