#include "hex_text.h"

#include <QTest>

class TestHexText : public QObject {
    Q_OBJECT

private slots:
    void hexToNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        QTest::newRow("default data port") << "378" << 0x378;
        QTest::newRow("lower case") << "3bc" << 0x3BC;
        QTest::newRow("lower-case f, the last letter") << "3f8" << 0x3F8;
        QTest::newRow("lower-case a, the first letter") << "a" << 0xA;
        QTest::newRow("mixed case") << "aB" << 0xAB;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("highest port") << "FFFF" << 0xFFFF;
        QTest::newRow("stops at a non-digit") << "12G4" << 0x12;
        QTest::newRow("C prefix is not read") << "0x12" << 0;
        QTest::newRow("leading blank") << " 378" << 0;
        QTest::newRow("trailing blank") << "378 " << 0x378;
        QTest::newRow("leading zeros") << "0007" << 7;
        QTest::newRow("full-width digits are not digits")
            << QString::fromUtf16(u"\uFF13\uFF17") << 0;
        QTest::newRow("digit then full-width") << QString::fromUtf16(u"3\uFF17") << 3;
        QTest::newRow("minus sign") << "-1" << 0;
        QTest::newRow("more than 16 bits keeps the low 16") << "12345" << 0x2345;
    }
    void hexToNumber() {
        QFETCH(QString, text);
        QFETCH(int, number);
        QCOMPARE(int(HexToNumber(text.toStdU16String())), number);
    }

    void numberToHex_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0 << "0";
        QTest::newRow("no leading zero") << 5 << "5";
        QTest::newRow("upper case") << 171 << "AB";
        QTest::newRow("highest") << 255 << "FF";
        QTest::newRow("sixteen") << 16 << "10";
    }
    void numberToHex() {
        QFETCH(int, value);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdU16String(NumberToHex(static_cast<std::uint8_t>(value))), text);
    }
};

QTEST_APPLESS_MAIN(TestHexText)
#include "tst_hex_text.moc"
