// Whatever a user pastes into the window's four text boxes: thousands of characters of digits,
// of non-ASCII digits, of surrogate pairs and lone surrogates, of blanks and control
// characters. Each box holds at most its limit, and a read goes to the port its box shows.
#include "frm_tarnwick.h"
#include "hex_text.h"
#include "port_double.h"
#include "window_fixture.h"

#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

class TestPastedText : public QObject {
    Q_OBJECT

private slots:

    void pasteKeepsTheLimit_data() {
        QTest::addColumn<QString>("pasted");
        // This character lies beyond U+FFFF and takes two UTF-16 units, so 3000 copies make 6000
        // units.
        const QString emoji = QString::fromUtf16(u"\U0001F600");
        QTest::newRow("hex digits") << QString(5000, 'F');
        QTest::newRow("a long number") << QString("12345").repeated(1000);
        QTest::newRow("full-width digits")
            << QString::fromUtf16(u"\uFF13\uFF17\uFF18").repeated(1000);
        QTest::newRow("Arabic-Indic digits")
            << QString::fromUtf16(u"\u0663\u0667\u0668").repeated(1000);
        QTest::newRow("surrogate pairs") << emoji.repeated(3000);
        // The leading digit shifts the pairs by one unit, so that both limits fall inside a pair:
        // 4 units are the digit, one pair and half of the next, and 2 are the digit and half a
        // pair.
        QTest::newRow("a digit, then surrogate pairs") << "3" + emoji.repeated(3000);
        // The literal is in two parts because a \x escape takes in the hex digits after it:
        // joined, the 7 would become part of the number.
        QTest::newRow("lone surrogates") << QString::fromUtf16(u"\xD800"
                                                               u"7")
                                                .repeated(3000);
        QTest::newRow("blanks and control characters")
            << QString::fromUtf16(u"\t3\n7\r8\u0000 \u0007").repeated(700);
        QTest::newRow("combining marks") << QString::fromUtf16(u"3\u0301b\u0308").repeated(1500);
        QTest::newRow("right-to-left mark first")
            << QString::fromUtf16(u"\u200F378").repeated(1500);
        QTest::newRow("zero-width space between digits")
            << QString::fromUtf16(u"3\u200B78").repeated(1500);
    }
    void pasteKeepsTheLimit() {
        QFETCH(QString, pasted);
        // The double's script and calls are shared by all rows, so they are cleared before the
        // window starts and makes its first calls.
        PortDouble::reset();
        MessageBoxAnswerer answerer;
        FrmTarnwick window;
        QVERIFY(startWindow(window));

        const struct {
            const char *name;
            int limit;
        } boxes[] = {
            {"TxtPortAddr", 4}, {"TxtPortAddr1", 4}, {"TxtPortByte", 2}, {"TxtPortByte1", 2}};
        for (const auto &b : boxes) {
            auto *box = window.findChild<QLineEdit *>(b.name);
            box->setFocus();
            // The text already there goes first, for a box takes only what still fits its limit.
            box->selectAll();
            QTest::keyClick(box, Qt::Key_Delete);
            QApplication::clipboard()->setText(pasted);
            QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
            QVERIFY2(
                box->text().size() <= b.limit,
                qPrintable(QString("%1 holds %2 characters").arg(b.name).arg(box->text().size())));
        }

        // A read goes to the ports the two address boxes show.
        PortDouble::calls().clear();
        // The calls of the start are gone by now, so the two reads counted below belong to this
        // click.
        QTest::mouseClick(window.findChild<QPushButton *>("BtnGet"), Qt::LeftButton);
        const std::vector<PortDouble::Call> reads = PortDouble::callsOf("GetPortVal");
        QCOMPARE(reads.size(), std::size_t(2));
        // The expected port comes from what the box kept, not from what was pasted: the box may
        // have cut the text or changed parts of it.
        QCOMPARE(
            reads[0].port,
            HexToNumber(window.findChild<QLineEdit *>("TxtPortAddr")->text().toStdU16String()));
        QCOMPARE(
            reads[1].port,
            HexToNumber(window.findChild<QLineEdit *>("TxtPortAddr1")->text().toStdU16String()));
        QVERIFY(answerer.seen.isEmpty());
        window.close();
    }
};

QTEST_MAIN(TestPastedText)
#include "tst_pasted_text.moc"
