// The program's window on the emulated PC's parallel port, driven by clicks on its widgets, with
// the hardware WinIo.dll beside this program. Descriptor 3 is /dev/port, opened by root for
// reading: what the window shows and writes is checked against what that other path sees.
#include "frm_tarnwick.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <unistd.h>

namespace {

constexpr int referenceFd = 3;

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
        QVERIFY2(reference(0x378) >= 0, "no /dev/port on descriptor 3");
        m_window = std::make_unique<FrmTarnwick>();
        QVERIFY(startWindow(*m_window));
    }

    void cleanupTestCase() {
        m_window.reset();
        QVERIFY(m_answerer.seen.isEmpty());
    }

    // The init script put 5A in the data register before the program started.
    void startShowsBothRegisters() {
        QCOMPARE(textOf("TxtPortByte"), QString("5A"));
        QCOMPARE(textOf("TxtPortByte1"), hex(reference(0x379)));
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
        QCOMPARE(reference(0x378), expected);
        QCOMPARE(textOf("TxtPortByte"), hex(expected));
    }

    void readShowsTheStatusByte() {
        QTest::mouseClick(m_window->findChild<QPushButton *>("BtnGet"), Qt::LeftButton);
        const int status = reference(0x379);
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
