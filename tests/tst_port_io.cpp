// The binding against the test double it loads from beside this test, and the double's own
// GetWinIoReason, whose copy-out every port library shares (winio_reason.h).
#include "port_double.h"
#include "port_io.h"
#include "winio.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QTest>

#include <cstring>

using PortDouble::Call;

class TestPortIo : public QObject {
    Q_OBJECT

private slots:
    void init() { PortDouble::reset(); }

    // Only the low 16 bits of a library result count.
    void resultIsTrueOnLow16Bits_data() {
        QTest::addColumn<quint32>("result");
        QTest::addColumn<bool>("isTrue");
        QTest::newRow("1") << 1u << true;
        QTest::newRow("0") << 0u << false;
        QTest::newRow("bit 15") << 0x8000u << true;
        QTest::newRow("bit 16 alone") << 0x10000u << false;
        QTest::newRow("high half only") << 0xFFFF0000u << false;
        QTest::newRow("both halves") << 0x10001u << true;
        QTest::newRow("all bits") << 0xFFFFFFFFu << true;
    }
    void resultIsTrueOnLow16Bits() {
        QFETCH(quint32, result);
        QFETCH(bool, isTrue);
        PortDouble::script().initializeResult = result;
        PortDouble::script().getResult = result;
        PortDouble::script().setResult = result;
        std::uint32_t value = 0;
        QCOMPARE(PortIo::InitializeWinIo(), isTrue);
        QCOMPARE(PortIo::GetPortVal(0x378, &value, 1), isTrue);
        QCOMPARE(PortIo::SetPortVal(0x378, 9, 1), isTrue);
    }

    void argumentsReachTheLibraryUnchanged() {
        PortDouble::script().portValues[0xFFFF] = 0xDEADBEEF;
        std::uint32_t value = 0;
        QVERIFY(PortIo::GetPortVal(0xFFFF, &value, 1));
        QCOMPARE(value, 0xDEADBEEFu); // masking is the caller's business
        QVERIFY(PortIo::SetPortVal(0x278, 0xAB, 1));
        PortIo::ShutdownWinIo();
        const std::vector<Call> expected = {{"GetPortVal", 0xFFFF, 0xDEADBEEF, 1},
                                            {"SetPortVal", 0x278, 0xAB, 1},
                                            {"ShutdownWinIo", 0, 0, 0}};
        QVERIFY(PortDouble::calls() == expected);
    }

    // The library's reason for its last failed call comes whole, however long; a success
    // clears it.
    void reasonOfTheLastCall_data() {
        QTest::addColumn<QString>("reason");
        QTest::newRow("one line") << "no access to /dev/port";
        QTest::newRow("two lines")
            << "/dev/parport0: Permission denied\n/dev/port: Permission denied";
        QTest::newRow("longer than a first guess") << QString(1000, 'x') + "\nand more";
        QTest::newRow("none given") << "";
    }
    void reasonOfTheLastCall() {
        QFETCH(QString, reason);
        PortDouble::script().reason = reason.toStdString();
        PortDouble::script().initializeResult = 0;
        QVERIFY(!PortIo::InitializeWinIo());
        QCOMPARE(QString::fromStdString(PortIo::GetWinIoReason()), reason);
        std::uint32_t value = 0;
        QVERIFY(PortIo::GetPortVal(0x378, &value, 1));
        QCOMPARE(PortIo::GetWinIoReason(), std::string());
    }

    // Asked with the room it is given, the library's GetWinIoReason cuts its reason between
    // UTF-8 characters, ends it with a NUL and gives its whole length, whatever the room. The
    // reason holds characters of two, three and four bytes, the first of them at the start.
    void reasonIsCutBetweenCharacters_data() {
        QTest::addColumn<quint32>("size");
        QTest::addColumn<QByteArray>("copied"); // "untouched" when nothing may be written
        const QByteArray whole = reasonWithWideCharacters;
        QTest::newRow("0") << 0u << QByteArray("untouched");
        QTest::newRow("1: room for the NUL alone") << 1u << QByteArray();
        QTest::newRow("2: inside the first character") << 2u << QByteArray();
        QTest::newRow("3: after the first character") << 3u << QByteArray("\u00e9");
        QTest::newRow("4") << 4u << QByteArray("\u00e9x");
        QTest::newRow("5: after a three-byte character's first") << 5u << QByteArray("\u00e9x");
        QTest::newRow("6: after its second") << 6u << QByteArray("\u00e9x");
        QTest::newRow("7") << 7u << QByteArray("\u00e9x\u20ac");
        QTest::newRow("8") << 8u << QByteArray("\u00e9x\u20acy");
        QTest::newRow("9: inside a four-byte character") << 9u << QByteArray("\u00e9x\u20acy");
        QTest::newRow("11: before its last byte") << 11u << QByteArray("\u00e9x\u20acy");
        QTest::newRow("12: the whole reason and its NUL") << 12u << whole;
        QTest::newRow("100") << 100u << whole;
    }
    void reasonIsCutBetweenCharacters() {
        QFETCH(quint32, size);
        QFETCH(QByteArray, copied);
        QLibrary library(QCoreApplication::applicationDirPath() + "/WinIo.dll");
        const auto getWinIoReason =
            reinterpret_cast<GetWinIoReasonFunction>(library.resolve("GetWinIoReason"));
        QVERIFY2(getWinIoReason, qPrintable(library.errorString()));
        PortDouble::script().reason = reasonWithWideCharacters;
        PortDouble::script().initializeResult = 0;
        QVERIFY(!PortIo::InitializeWinIo());

        const auto length = static_cast<std::uint32_t>(std::strlen(reasonWithWideCharacters));
        QByteArray text(128, 'x');
        std::strcpy(text.data(), "untouched");
        QCOMPARE(getWinIoReason(text.data(), size), length);
        QCOMPARE(QByteArray(text.constData()), copied);
        QCOMPARE(getWinIoReason(nullptr, 100), length);
    }

private:
    static constexpr const char *reasonWithWideCharacters = "\u00e9x\u20acy\U0001d11e";
};

QTEST_GUILESS_MAIN(TestPortIo)
#include "tst_port_io.moc"
