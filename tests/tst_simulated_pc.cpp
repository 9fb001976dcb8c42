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

} // namespace

class TestSimulatedPc : public QObject {
    Q_OBJECT

private slots:
    // The first test: nothing has started the library yet.
    void refusesAccessBeforeStart() {
        std::uint32_t value = 0;
        QVERIFY(!PortIo::GetPortVal(0x378, &value, 1));
        QVERIFY(!PortIo::SetPortVal(0x378, 1, 1));
        QVERIFY(PortIo::InitializeWinIo());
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

    void onlyByteAccess() {
        std::uint32_t value = 7;
        QVERIFY(!PortIo::GetPortVal(0x378, &value, 2));
        QVERIFY(!PortIo::GetPortVal(0x378, &value, 0));
        QCOMPARE(value, 7u);
        QVERIFY(!PortIo::SetPortVal(0x378, 0x55, 4));
        QVERIFY(!PortIo::GetPortVal(0x378, nullptr, 1));
        QCOMPARE(read(0x378), 0x03u);
    }

    void stopAndStartAgain() {
        PortIo::ShutdownWinIo();
        std::uint32_t value = 0;
        QVERIFY(!PortIo::GetPortVal(0x378, &value, 1));
        PortIo::ShutdownWinIo(); // twice is harmless
        QVERIFY(PortIo::InitializeWinIo());
        QCOMPARE(read(0x378), 0x03u); // the latch kept its byte
        QVERIFY(PortIo::SetPortVal(0x378, 0x00, 1));
        PortIo::ShutdownWinIo();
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
