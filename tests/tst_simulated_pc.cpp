// The simulated PC, through the binding that loads it from beside this test, and the window on
// it as a user would try it.
#include "frm_tarnwick.h"
#include "port_io.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

std::uint32_t read(std::uint16_t port) {
    std::uint32_t value = 0x5A5A5A5A;
    if (!PortIo::GetPortVal(port, &value, 1))
        qFatal("GetPortVal(%X) failed", port);
    return value;
}

// What the simulated PC says about its last call.
QString reasonGiven() {
    return QString::fromStdString(PortIo::GetWinIoReason());
}

} // namespace

class TestSimulatedPc : public QObject {
    Q_OBJECT

private slots:
    // Every case starts on a started PC with both latches clear, whatever ran before it.
    void init() {
        QVERIFY(PortIo::InitializeWinIo());
        QVERIFY(PortIo::SetPortVal(0x378, 0x00, 1));
        QVERIFY(PortIo::SetPortVal(0x37A, 0x00, 1));
    }
    void cleanup() { PortIo::ShutdownWinIo(); }

    // The only calls it refuses, each with its reason; nothing is changed, and the next call
    // that succeeds clears the reason.
    void refusals_data() {
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<bool>("write");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("nullVariable");
        QTest::addColumn<QString>("reason");
        const QString notStarted = "the simulated PC is not started: InitializeWinIo comes first, "
                                   "and ShutdownWinIo stops it";
        const QString oneByte =
            "the simulated PC reads and writes one byte at a time: the size must be 1";
        QTest::newRow("read when not started") << true << false << 1 << false << notStarted;
        QTest::newRow("write when not started") << true << true << 1 << false << notStarted;
        QTest::newRow("read of 2 bytes") << false << false << 2 << false << oneByte;
        QTest::newRow("read of 0 bytes") << false << false << 0 << false << oneByte;
        QTest::newRow("write of 4 bytes") << false << true << 4 << false << oneByte;
        QTest::newRow("read into a null address")
            << false << false << 1 << true
            << "no variable to receive the value: its address is null";
    }
    void refusals() {
        QFETCH(bool, stopped);
        QFETCH(bool, write);
        QFETCH(int, size);
        QFETCH(bool, nullVariable);
        QFETCH(QString, reason);
        QVERIFY(PortIo::SetPortVal(0x378, 0x03, 1));
        if (stopped)
            PortIo::ShutdownWinIo();
        std::uint32_t value = 7;
        if (write)
            QVERIFY(!PortIo::SetPortVal(0x378, 0x55, std::uint8_t(size)));
        else
            QVERIFY(
                !PortIo::GetPortVal(0x378, nullVariable ? nullptr : &value, std::uint8_t(size)));
        QCOMPARE(value, 7u);
        QCOMPARE(reasonGiven(), reason);
        if (stopped)
            QVERIFY(PortIo::InitializeWinIo());
        else
            QVERIFY(PortIo::SetPortVal(0x37A, 0x00, 1));
        QCOMPARE(reasonGiven(), QString());
        QCOMPARE(read(0x378), 0x03u);
    }

    // The loopback plug: D0-D3 to ERROR, SLCT, POUT, ACK; D4 to BUSY, which the port inverts.
    void statusFollowsTheDataLines_data() {
        QTest::addColumn<quint32>("data");
        QTest::addColumn<quint32>("status");
        QTest::newRow("all low: BUSY reads 1") << 0x00u << 0x80u;
        QTest::newRow("D0 to ERROR") << 0x01u << 0x88u;
        QTest::newRow("D1 to SLCT") << 0x02u << 0x90u;
        QTest::newRow("D2 to POUT") << 0x04u << 0xA0u;
        QTest::newRow("D3 to ACK") << 0x08u << 0xC0u;
        QTest::newRow("D4 clears BUSY") << 0x10u << 0x00u;
        QTest::newRow("D5-D7 go nowhere") << 0xE0u << 0x80u;
        QTest::newRow("all high") << 0xFFu << 0x78u;
        QTest::newRow("only the low byte is latched") << 0x1FFu << 0x78u;
    }
    void statusFollowsTheDataLines() {
        QFETCH(quint32, data);
        QFETCH(quint32, status);
        QVERIFY(PortIo::SetPortVal(0x378, data, 1));
        QCOMPARE(read(0x378), data & 0xFF);
        QCOMPARE(read(0x379), status);
    }

    void otherRegisters() {
        QVERIFY(PortIo::SetPortVal(0x378, 0x03, 1));
        QVERIFY(PortIo::SetPortVal(0x37A, 0x2C, 1));
        QCOMPARE(read(0x37A), 0x2Cu);
        QVERIFY(PortIo::SetPortVal(0x379, 0x00, 1)); // read-only: ignored
        QCOMPARE(read(0x379), 0x98u);
        QVERIFY(PortIo::SetPortVal(0x278, 0x00, 1)); // nothing there
        QCOMPARE(read(0x278), 0xFFu);
        QCOMPARE(read(0x000), 0xFFu);
        QCOMPARE(read(0xFFFF), 0xFFu);
        QCOMPARE(read(0x378), 0x03u);
    }

    // Its port is at 378 whatever the machine it runs on has.
    void firstParallelPort() {
        QCOMPARE(PortIo::GetWinIoFirstParallelPort(), std::optional<std::uint16_t>(0x378));
        QCOMPARE(reasonGiven(), QString());
    }

    void stopAndStartAgain() {
        QVERIFY(PortIo::SetPortVal(0x378, 0x03, 1));
        PortIo::ShutdownWinIo();
        std::uint32_t value = 0;
        QVERIFY(!PortIo::GetPortVal(0x378, &value, 1));
        PortIo::ShutdownWinIo(); // twice is harmless
        QVERIFY(PortIo::InitializeWinIo());
        QCOMPARE(read(0x378), 0x03u); // the latch kept its byte
    }

    // A user switches on D0 and reads: ERROR is set and the status shows 88; with D4 on too,
    // BUSY clears.
    void theWindowOnTheSimulatedPc() {
        MessageBoxAnswerer answerer;
        FrmTarnwick window;
        QVERIFY(startWindow(window));
        auto box = [&](const char *name) {
            return window.findChild<QCheckBox *>(name);
        };
        auto textOf = [&](const char *name) {
            return window.findChild<QLineEdit *>(name)->text();
        };
        auto *read = window.findChild<QPushButton *>("BtnGet");

        QCOMPARE(textOf("TxtPortByte"), QString("0"));
        QCOMPARE(textOf("TxtPortByte1"), QString("80"));
        QVERIFY(box("Check16")->isChecked());

        QTest::mouseClick(box("Check1"), Qt::LeftButton);
        QCOMPARE(textOf("TxtPortByte1"), QString("80")); // a write reads nothing back
        QTest::mouseClick(read, Qt::LeftButton);
        QCOMPARE(textOf("TxtPortByte"), QString("1"));
        QCOMPARE(textOf("TxtPortByte1"), QString("88"));
        QVERIFY(box("Check12")->isChecked()); // ERROR
        QVERIFY(box("Check16")->isChecked()); // BUSY

        QTest::mouseClick(box("Check5"), Qt::LeftButton);
        QTest::mouseClick(read, Qt::LeftButton);
        QCOMPARE(textOf("TxtPortByte"), QString("11"));
        QCOMPARE(textOf("TxtPortByte1"), QString("8"));
        QVERIFY(!box("Check16")->isChecked());
        QVERIFY(box("Check12")->isChecked());
        QVERIFY(answerer.seen.isEmpty());
        window.close();
    }
};

QTEST_MAIN(TestSimulatedPc)
#include "tst_simulated_pc.moc"
