// A long run of the real window on the simulated PC: clicks on the data boxes, Write, Read and
// Enter, in a random but repeatable order. Every byte written must be the one composed from
// the boxes, every read must show what the library holds, and the memory in use must not grow.
#include "frm_tarnwick.h"
#include "port_io.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <fstream>
#include <random>
#include <unistd.h>

namespace {

// Commands in a run; a run under valgrind asks for fewer.
int commandCount() {
    const QByteArray wanted = qgetenv("TARNWICK_SOAK_COMMANDS");
    return wanted.isEmpty() ? 100000 : wanted.toInt();
}

long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// A byte as the value boxes show it: upper-case hex, no leading zero.
QString shown(unsigned byte) {
    return QString::asprintf("%X", byte);
}

std::uint8_t portByte(std::uint16_t port) {
    std::uint32_t value = 0;
    if (!PortIo::GetPortVal(port, &value, 1))
        qFatal("GetPortVal(%X) failed", port);
    return static_cast<std::uint8_t>(value & 0xFF);
}

} // namespace

class TestSoak : public QObject {
    Q_OBJECT

private slots:

    void manyCommandsOnTheSimulatedPc() {
        MessageBoxAnswerer answerer;
        FrmTarnwick window;
        QVERIFY(startWindow(window));

        QCheckBox *dataBoxes[8];
        QCheckBox *statusBoxes[8];
        for (int bit = 0; bit < 8; ++bit) {
            dataBoxes[bit] = window.findChild<QCheckBox *>(QString("Check%1").arg(bit + 1));
            statusBoxes[bit] = window.findChild<QCheckBox *>(QString("Check%1").arg(bit + 9));
        }
        auto *address = window.findChild<QLineEdit *>("TxtPortAddr");
        auto *dataText = window.findChild<QLineEdit *>("TxtPortByte");
        auto *statusText = window.findChild<QLineEdit *>("TxtPortByte1");
        auto *readButton = window.findChild<QPushButton *>("BtnGet");
        auto *writeButton = window.findChild<QPushButton *>("BtnSet");

        std::mt19937 random(20261222);
        const int commands = commandCount();
        long residentAfterWarmUp = 0;
        int writes = 0, reads = 0;
        for (int command = 0; command < commands; ++command) {
            if (command == 1000)
                residentAfterWarmUp = residentBytes();
            const unsigned kind = random() % 4;
            if (kind == 0)
                QTest::mouseClick(dataBoxes[random() % 8], Qt::LeftButton);
            else if (kind == 1)
                QTest::mouseClick(writeButton, Qt::LeftButton);
            else if (kind == 2)
                QTest::mouseClick(readButton, Qt::LeftButton);
            else
                QTest::keyClick(address, Qt::Key_Return);

            if (kind <= 1) {
                int composed = 0;
                for (int bit = 0; bit < 8; ++bit)
                    composed |= dataBoxes[bit]->isChecked() << bit;
                QCOMPARE(dataText->text(), shown(unsigned(composed)));
                QCOMPARE(int(portByte(0x378)), composed);
                ++writes;
            } else {
                const std::uint8_t data = portByte(0x378);
                const std::uint8_t status = portByte(0x379);
                QCOMPARE(dataText->text(), shown(data));
                QCOMPARE(statusText->text(), shown(status));
                for (int bit = 0; bit < 8; ++bit)
                    QCOMPARE(statusBoxes[bit]->isChecked(), bool(status & (1 << bit)));
                ++reads;
            }
            QVERIFY(!window.failed());
        }
        QVERIFY(answerer.seen.isEmpty());

        const long residentAtEnd = residentBytes();
        qInfo("%d commands (%d writes, %d reads); resident memory %ld KiB after 1000, %ld KiB at "
              "the end",
              commands, writes, reads, residentAfterWarmUp / 1024, residentAtEnd / 1024);
        // Under valgrind or a sanitizer the process's memory holds the tool's own as well,
        // which grows with the run; the bound holds for the program alone.
        if (commands > 1000 && qEnvironmentVariableIsEmpty("TARNWICK_SOAK_UNDER_A_TOOL"))
            QVERIFY2(residentAtEnd - residentAfterWarmUp <= 1024 * 1024,
                     "resident memory grew by more than 1 MiB");
        window.close();
    }
};

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"
