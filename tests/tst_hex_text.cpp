/*
 * Puts the two conversions between UTF-16 hex text and numbers through the tables of hex_cases.h.
 * Qt Test runs a _data slot first, then the slot of the same name once for each row, whose columns
 * QFETCH finds by name, so both slots must agree on names and types. No application object is
 * needed.
 */
#include "hex_cases.h"
#include "hex_text.h"

#include <QTest>

class TestHexText : public QObject {
    Q_OBJECT

private slots:
    void hexToNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        for (const HexCases::TextToNumber &row : HexCases::textToNumber)
            QTest::newRow(row.name)
                << QString::fromStdU16String(std::u16string(row.text)) << int(row.number);
    }
    void hexToNumber() {
        QFETCH(QString, text);
        QFETCH(int, number);
        QCOMPARE(int(HexToNumber(text.toStdU16String())), number);
    }

    void numberToHex_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        for (const HexCases::NumberToText &row : HexCases::numberToText)
            QTest::newRow(row.name)
                << int(row.value) << QString::fromStdU16String(std::u16string(row.text));
    }
    void numberToHex() {
        QFETCH(int, value);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdU16String(NumberToHex(static_cast<std::uint8_t>(value))), text);
    }
};

QTEST_APPLESS_MAIN(TestHexText)
#include "tst_hex_text.moc"
