// The window against the test double: what a user sees and what reaches the port library.
#include "frm_tarnwick.h"
#include "layout.h"
#include "port_double.h"
#include "window_fixture.h"

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOption>
#include <QTest>

#include <memory>

using PortDouble::Call;

namespace {

const QString initializeFailed = "Whoops ! There is a problem with InitializeWinIo.";
const QString readFailed = "Whoops ! There is a problem with GetPortByte.";
const QString writeFailed = "Whoops ! There is a problem with SetPortByte.";

// The captions of Check1-Check8 (the data lines) and Check9-Check16 (the status bits).
const char *const dataCaptions[] = {"P02: D0", "P03: D1", "P04: D2", "P05: D3",
                                    "P06: D4", "P07: D5", "P08: D6", "P09: D7"};
const char *const statusCaptions[] = {"NC", "NC", "IRQ", "ERROR", "SLCT", "POUT", "ACK", "BUSY"};

// -1, 0 or 1: whether b starts before, at or after where a ends.
int gapSign(int aEnd, int bStart) {
    return (bStart > aEnd) - (bStart < aEnd);
}

} // namespace

class TestFrmTarnwick : public QObject {
    Q_OBJECT

    std::unique_ptr<FrmTarnwick> window;
    std::unique_ptr<MessageBoxAnswerer> answerer;

    template <typename T = QWidget> T *control(const char *name) const {
        T *found = window->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }
    QCheckBox *check(int n) const {
        return control<QCheckBox>(QByteArray("Check" + QByteArray::number(n)).constData());
    }
    QLineEdit *text(const char *name) const { return control<QLineEdit>(name); }

    // Starts the window as the program does, and makes it the active one so that access keys
    // reach it.
    void start() {
        window = std::make_unique<FrmTarnwick>();
        if (startWindow(*window)) {
            window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(window.get()));
        }
    }
    // A failure: one message box with the message, then the window closed and the library
    // stopped exactly once, also when the window is destroyed later.
    void expectReportedAndClosed(const QString &message) {
        QCOMPARE(answerer->seen.size(), 1);
        const SeenMessageBox &box = answerer->seen.first();
        QCOMPARE(box.text, message);
        QCOMPARE(box.title, QString("Tarnwick"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(window->failed());
        QVERIFY(!window->isVisible());
        QCOMPARE(shutdowns(), 1);
        QCOMPARE(PortDouble::calls().back().function, std::string("ShutdownWinIo"));
        window.reset();
        QCOMPARE(shutdowns(), 1);
    }
    // The application's event loop, as the program runs it; 2 when it did not end by itself.
    int runEventLoop() {
        QTimer hangGuard;
        hangGuard.setSingleShot(true);
        connect(&hangGuard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
        hangGuard.start(10000);
        return QApplication::exec();
    }
    int shutdowns() const { return int(PortDouble::callsOf("ShutdownWinIo").size()); }
    void replaceText(QLineEdit *box, const QString &typed) {
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, typed);
    }
    void expectStatusBoxes(int status) const {
        for (int bit = 0; bit < 8; ++bit)
            QVERIFY2(check(9 + bit)->isChecked() == bool(status & (1 << bit)),
                     qPrintable(QString("status bit %1").arg(bit)));
    }
    QString dataBoxStates() const {
        QString states;
        for (int n = 1; n <= 8; ++n)
            states += check(n)->isChecked() ? '1' : '0';
        return states;
    }

private slots:
    void init() {
        PortDouble::reset();
        answerer = std::make_unique<MessageBoxAnswerer>();
    }
    void cleanup() {
        window.reset();
        answerer.reset();
    }

    // --- layout ---

    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("visible");
        for (int i = 0; i < 8; ++i) {
            QTest::addRow("Check%d", i + 1)
                << QString("Check%1").arg(i + 1) << "QCheckBox" << dataCaptions[i] << true << true;
            QTest::addRow("Check%d", i + 9) << QString("Check%1").arg(i + 9) << "QCheckBox"
                                            << statusCaptions[i] << false << true;
        }
        QTest::newRow("TxtPortAddr") << "TxtPortAddr"
                                     << "QLineEdit"
                                     << "378" << true << true;
        QTest::newRow("TxtPortAddr1") << "TxtPortAddr1"
                                      << "QLineEdit"
                                      << "379" << true << true;
        QTest::newRow("Label1") << "Label1"
                                << "QLabel"
                                << "Please enter port address (hex):" << true << true;
        QTest::newRow("TxtPortByte") << "TxtPortByte"
                                     << "QLineEdit"
                                     << "" << true << true;
        QTest::newRow("TxtPortByte1") << "TxtPortByte1"
                                      << "QLineEdit"
                                      << "" << true << true;
        QTest::newRow("Label2") << "Label2"
                                << "QLabel"
                                << "Value (hex):" << true << true;
        QTest::newRow("BtnQuit") << "BtnQuit"
                                 << "QPushButton"
                                 << "&Quit" << false << false;
        QTest::newRow("BtnGet") << "BtnGet"
                                << "QPushButton"
                                << "&Read" << true << true;
        QTest::newRow("BtnSet") << "BtnSet"
                                << "QPushButton"
                                << "&Write" << true << true;
    }
    void controls() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, caption);
        QFETCH(bool, enabled);
        QFETCH(bool, visible);
        // Read before load: the window as it was created, with nothing read into it yet.
        window = std::make_unique<FrmTarnwick>();
        window->show();
        QWidget *widget = control(name.toLatin1().constData());
        QCOMPARE(widget->metaObject()->className(), kind);
        QCOMPARE(widget->property("text").toString(), caption);
        QCOMPARE(widget->isEnabled(), enabled);
        QCOMPARE(widget->isVisible(), visible);
        if (auto *box = qobject_cast<QCheckBox *>(widget)) {
            QVERIFY(!box->isChecked());
            QCOMPARE(box->layoutDirection(), Qt::RightToLeft); // caption left, box right
        }
        if (auto *label = qobject_cast<QLabel *>(widget))
            QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::black));
    }

    // Where controls stand, in pixels, as the window was drawn: each edge of the layout's twips
    // rounded to the nearest pixel on its own, so that a box 612 twips wide from 240 is 41
    // pixels wide, and one 600 wide is 40.
    void geometry_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("place");
        QTest::newRow("Check1") << "Check1" << QRect(8, 8, 57, 17);
        QTest::newRow("Check8") << "Check8" << QRect(8, 120, 57, 17);
        QTest::newRow("Check9") << "Check9" << QRect(80, 8, 73, 17);
        QTest::newRow("Check16") << "Check16" << QRect(80, 120, 73, 17);
        QTest::newRow("TxtPortAddr") << "TxtPortAddr" << QRect(16, 144, 40, 19);
        QTest::newRow("TxtPortAddr1") << "TxtPortAddr1" << QRect(112, 144, 40, 19);
        QTest::newRow("TxtPortByte") << "TxtPortByte" << QRect(16, 184, 41, 19);
        QTest::newRow("TxtPortByte1") << "TxtPortByte1" << QRect(112, 184, 41, 19);
        QTest::newRow("Label1") << "Label1" << QRect(0, 168, 153, 17);
        QTest::newRow("Label2") << "Label2" << QRect(0, 208, 57, 17);
        QTest::newRow("BtnQuit") << "BtnQuit" << QRect(96, 208, 65, 25);
        QTest::newRow("BtnGet") << "BtnGet" << QRect(16, 232, 57, 25);
        QTest::newRow("BtnSet") << "BtnSet" << QRect(96, 232, 65, 25);
    }
    void geometry() {
        QFETCH(QString, name);
        QFETCH(QRect, place);
        window = std::make_unique<FrmTarnwick>();
        window->show();
        QCOMPARE(control(name.toLatin1().constData())->geometry(), place);
    }

    // Rounding turns no gap of the layout into an overlap or the other way round, and nothing
    // leaves the client area.
    void roundingKeepsGapsAndOverlaps() {
        window = std::make_unique<FrmTarnwick>();
        window->show();
        for (const Layout::Placement *place : Layout::allPlacements)
            QVERIFY2(window->rect().contains(control(place->name)->geometry()), place->name);
        for (const Layout::Placement *a : Layout::allPlacements) {
            for (const Layout::Placement *b : Layout::allPlacements) {
                if (a == b)
                    continue;
                const QRect pa = control(a->name)->geometry();
                const QRect pb = control(b->name)->geometry();
                const QByteArray pair = QByteArray(a->name) + " and " + b->name;
                QVERIFY2(gapSign(a->left + a->width, b->left) == gapSign(pa.right() + 1, pb.left()),
                         pair.constData());
                QVERIFY2(gapSign(a->top + a->height, b->top) == gapSign(pa.bottom() + 1, pb.top()),
                         pair.constData());
            }
        }
    }

    void textBoxLimitsAndAlignment_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("centred");
        QTest::newRow("TxtPortAddr") << "TxtPortAddr" << 4 << false;
        QTest::newRow("TxtPortAddr1") << "TxtPortAddr1" << 4 << false;
        QTest::newRow("TxtPortByte") << "TxtPortByte" << 2 << true;
        QTest::newRow("TxtPortByte1") << "TxtPortByte1" << 2 << true;
    }
    void textBoxLimitsAndAlignment() {
        QFETCH(QString, name);
        QFETCH(int, limit);
        QFETCH(bool, centred);
        start();
        QLineEdit *box = text(name.toLatin1().constData());
        QCOMPARE(bool(box->alignment() & Qt::AlignHCenter), centred);

        replaceText(box, "12345");
        QCOMPARE(box->text(), QString("12345").left(limit));
        replaceText(box, "");
        QApplication::clipboard()->setText(QString(5000, 'A'));
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(box->text(), QString(limit, 'A'));
    }

    void window_() {
        start();
        QCOMPARE(window->windowTitle(), QString("Ossary"));
        QCOMPARE(window->size(), QSize(177, 281));
        QCOMPARE(window->minimumSize(), window->maximumSize());
        const Qt::WindowFlags flags = window->windowFlags();
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(window->windowIcon().availableSizes().contains(QSize(32, 32)));
        QCOMPARE(QApplication::focusWidget(), text("TxtPortAddr"));
    }

    // Every caption must show in full in the rectangle the window gives it, in the face the
    // program carries (ctest hides any installed copy of it).
    void captionsFit() {
        start();
        QCOMPARE(QFontInfo(window->font()).family(), QString("Liberation Sans Narrow"));
        QStyle *style = window->style();
        for (QCheckBox *box : window->findChildren<QCheckBox *>()) {
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = box->text();
            const QRect room = style->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
            const QRect indicator =
                style->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            const QFontMetrics metrics(box->font());
            QVERIFY2(metrics.horizontalAdvance(box->text()) <= room.width(),
                     qPrintable(box->objectName()));
            QVERIFY2(metrics.height() <= room.height(), qPrintable(box->objectName()));
            QVERIFY2(box->rect().contains(indicator), qPrintable(box->objectName()));
            QVERIFY2(!room.intersects(indicator), qPrintable(box->objectName()));
        }
        for (QLabel *label : window->findChildren<QLabel *>()) {
            const QFontMetrics metrics(label->font());
            QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->contentsRect().width(),
                     qPrintable(label->objectName()));
            QVERIFY2(metrics.height() <= label->contentsRect().height(),
                     qPrintable(label->objectName()));
        }
        for (QPushButton *button : window->findChildren<QPushButton *>()) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            const QRect room =
                style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            const QFontMetrics metrics(button->font());
            const QString shown = QString(button->text()).remove('&');
            QVERIFY2(metrics.horizontalAdvance(shown) <= room.width(),
                     qPrintable(button->objectName()));
            QVERIFY2(metrics.height() <= room.height(), qPrintable(button->objectName()));
        }
        for (QLineEdit *box : window->findChildren<QLineEdit *>()) {
            QStyleOptionFrame option;
            option.initFrom(box);
            option.lineWidth = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box);
            const QRect room = style->subElementRect(QStyle::SE_LineEditContents, &option, box);
            const QFontMetrics metrics(box->font());
            const QString widest(box->maxLength(), 'W');
            QVERIFY2(metrics.horizontalAdvance(widest) <= room.width(),
                     qPrintable(box->objectName()));
            QVERIFY2(metrics.height() <= room.height(), qPrintable(box->objectName()));
        }
    }

    // What a screen reader says of each control: every one names what it is; the check boxes
    // by their captions.
    void accessibleNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QAccessible::Role>("role");
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QString>("description");
        for (int i = 0; i < 8; ++i) {
            QTest::addRow("Check%d", i + 1)
                << QString("Check%1").arg(i + 1) << QAccessible::CheckBox << dataCaptions[i] << "";
            QTest::addRow("Check%d", i + 9) << QString("Check%1").arg(i + 9)
                                            << QAccessible::CheckBox << statusCaptions[i] << "";
        }
        const QString address = "The port number in hexadecimal";
        const QString value = "The byte in hexadecimal";
        QTest::newRow("TxtPortAddr")
            << "TxtPortAddr" << QAccessible::EditableText << "Data port address" << address;
        QTest::newRow("TxtPortAddr1")
            << "TxtPortAddr1" << QAccessible::EditableText << "Status port address" << address;
        QTest::newRow("TxtPortByte")
            << "TxtPortByte" << QAccessible::EditableText << "Data register value" << value;
        QTest::newRow("TxtPortByte1")
            << "TxtPortByte1" << QAccessible::EditableText << "Status register value" << value;
        QTest::newRow("Label1") << "Label1" << QAccessible::StaticText
                                << "Please enter port address (hex):"
                                << "";
        QTest::newRow("Label2") << "Label2" << QAccessible::StaticText << "Value (hex):"
                                << "";
        QTest::newRow("BtnQuit") << "BtnQuit" << QAccessible::Button << "Quit"
                                 << "";
        QTest::newRow("BtnGet") << "BtnGet" << QAccessible::Button << "Read"
                                << "";
        QTest::newRow("BtnSet") << "BtnSet" << QAccessible::Button << "Write"
                                << "";
    }
    void accessibleNames() {
        QFETCH(QString, name);
        QFETCH(QAccessible::Role, role);
        QFETCH(QString, spoken);
        QFETCH(QString, description);
        start();
        QAccessibleInterface *accessible =
            QAccessible::queryAccessibleInterface(control(name.toLatin1().constData()));
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), role);
        QCOMPARE(accessible->text(QAccessible::Name), spoken);
        QCOMPARE(accessible->text(QAccessible::Description), description);
    }

    // Labels and the hidden, disabled controls take no focus.
    void tabWalksTheKeyboardOrder() {
        start();
        const QStringList order = {"TxtPortAddr",  "BtnGet",       "BtnSet",     "TxtPortByte",
                                   "Check1",       "Check2",       "Check3",     "Check4",
                                   "Check5",       "Check6",       "Check7",     "Check8",
                                   "TxtPortAddr1", "TxtPortByte1", "TxtPortAddr"};
        QCOMPARE(QApplication::focusWidget()->objectName(), order.first());
        for (int i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), order[i]);
        }
    }

    // --- load and read ---

    void loadShowsBothRegisters() {
        // The library hands back 32 bits; only the low 8 are the register.
        PortDouble::script().portValues[0x378] = 0xFFFFFF05;
        PortDouble::script().portValues[0x379] = 0x12345678;
        start();
        const std::vector<Call> expected = {{"InitializeWinIo", 0, 0, 0},
                                            {"GetWinIoFirstParallelPort", 0x378, 0, 0},
                                            {"GetPortVal", 0x378, 0xFFFFFF05, 1},
                                            {"GetPortVal", 0x379, 0x12345678, 1}};
        QVERIFY(PortDouble::calls() == expected);
        QCOMPARE(text("TxtPortByte")->text(), QString("5"));
        QCOMPARE(text("TxtPortByte1")->text(), QString("78"));
        QCOMPARE(text("TxtPortAddr")->text(), QString("378"));
        QCOMPARE(text("TxtPortAddr1")->text(), QString("379"));
        expectStatusBoxes(0x78); // ERROR, SLCT, POUT and ACK
        QCOMPARE(dataBoxStates(), QString("00000000"));
        QVERIFY(answerer->seen.isEmpty());
    }

    // The window opens on the first parallel port the library names, asked once it has
    // started, in upper-case hex; where it names none it opens on 378 and 379.
    void startAddressFromTheLibrary_data() {
        QTest::addColumn<quint32>("result");
        QTest::addColumn<int>("base"); // what the library hands back
        QTest::addColumn<QString>("dataAddress");
        QTest::addColumn<QString>("statusAddress");
        QTest::newRow("378") << 1u << 0x378 << "378"
                             << "379";
        QTest::newRow("278") << 1u << 0x278 << "278"
                             << "279";
        QTest::newRow("3BC, in capitals") << 1u << 0x3BC << "3BC"
                                          << "3BD";
        QTest::newRow("a card at D010") << 1u << 0xD010 << "D010"
                                        << "D011";
        QTest::newRow("no port named") << 0u << 0x278 << "378"
                                       << "379";
        QTest::newRow("high half only: false") << 0xFFFF0000u << 0x278 << "378"
                                               << "379";
        QTest::newRow("FFFF leaves no room for the status register") << 1u << 0xFFFF << "378"
                                                                     << "379";
    }
    void startAddressFromTheLibrary() {
        QFETCH(quint32, result);
        QFETCH(int, base);
        QFETCH(QString, dataAddress);
        QFETCH(QString, statusAddress);
        PortDouble::script().firstParallelPortResult = result;
        PortDouble::script().firstParallelPort = quint16(base);
        start();
        QCOMPARE(text("TxtPortAddr")->text(), dataAddress);
        QCOMPARE(text("TxtPortAddr1")->text(), statusAddress);
        const std::vector<Call> calls = PortDouble::calls();
        QCOMPARE(calls.size(), std::size_t(4));
        QCOMPARE(calls[0].function, std::string("InitializeWinIo"));
        QCOMPARE(calls[1].function, std::string("GetWinIoFirstParallelPort"));
        QCOMPARE(calls[2], (Call{"GetPortVal", dataAddress.toUShort(nullptr, 16), 0, 1}));
        QCOMPARE(calls[3], (Call{"GetPortVal", statusAddress.toUShort(nullptr, 16), 0, 1}));
    }

    void readShowsTheRegisters_data() {
        QTest::addColumn<quint32>("data");
        QTest::addColumn<quint32>("status");
        QTest::addColumn<QString>("dataText");
        QTest::addColumn<QString>("statusText");
        QTest::newRow("zeros") << 0u << 0u << "0"
                               << "0";
        QTest::newRow("no leading zero") << 5u << 1u << "5"
                                         << "1";
        QTest::newRow("AB and BUSY alone") << 171u << 0x80u << "AB"
                                           << "80";
        QTest::newRow("all ones") << 255u << 255u << "FF"
                                  << "FF";
        QTest::newRow("IRQ and NC bit 1") << 0x10u << 0x06u << "10"
                                          << "6";
        QTest::newRow("high bits ignored") << 0x1FFu << 0xA00u << "FF"
                                           << "0";
    }
    void readShowsTheRegisters() {
        QFETCH(quint32, data);
        QFETCH(quint32, status);
        QFETCH(QString, dataText);
        QFETCH(QString, statusText);
        start();
        PortDouble::script().portValues[0x378] = data;
        PortDouble::script().portValues[0x379] = status;
        QTest::mouseClick(control<QPushButton>("BtnGet"), Qt::LeftButton);
        QCOMPARE(text("TxtPortByte")->text(), dataText);
        QCOMPARE(text("TxtPortByte1")->text(), statusText);
        expectStatusBoxes(int(status));
    }

    // How each way of asking for a read reaches the ports, and what does not.
    void readTriggers_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("reads");
        QTest::newRow("Alt+R") << "TxtPortByte" << int(Qt::Key_R) << int(Qt::AltModifier) << 2;
        QTest::newRow("Return in TxtPortAddr") << "TxtPortAddr" << int(Qt::Key_Return) << 0 << 2;
        QTest::newRow("keypad Enter in TxtPortAddr")
            << "TxtPortAddr" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 2;
        QTest::newRow("Space on BtnGet") << "BtnGet" << int(Qt::Key_Space) << 0 << 2;
        QTest::newRow("Return in TxtPortAddr1") << "TxtPortAddr1" << int(Qt::Key_Return) << 0 << 0;
        QTest::newRow("Return in TxtPortByte") << "TxtPortByte" << int(Qt::Key_Return) << 0 << 0;
        QTest::newRow("Alt+Q, the hidden Quit")
            << "TxtPortByte" << int(Qt::Key_Q) << int(Qt::AltModifier) << 0;
    }
    void readTriggers() {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, reads);
        start();
        PortDouble::calls().clear();
        QWidget *target = control(focus.toLatin1().constData());
        target->setFocus();
        // Through the window, as the platform delivers keys, so access keys are seen too.
        QTest::keyClick(window->windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // An access key presses its button and releases it a moment later, as a mouse would.
        // Alt+W, pressed after it, clicks Write a moment after that: once its write is seen,
        // whatever the key under test was going to do has been done.
        QTest::keyClick(window->windowHandle(), Qt::Key_W, Qt::AltModifier);
        QTRY_COMPARE(int(PortDouble::callsOf("SetPortVal").size()), 1);
        QCOMPARE(int(PortDouble::callsOf("GetPortVal").size()), reads);
        QVERIFY(window->isVisible());
        QCOMPARE(shutdowns(), 0);
    }

    void addressText_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("port");
        QTest::newRow("lower case") << "3bc" << 0x3BC;
        QTest::newRow("lower-case f") << "3f8" << 0x3F8;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("highest") << "FFFF" << 0xFFFF;
        QTest::newRow("stops at G") << "12G4" << 0x12;
        QTest::newRow("0x prefix") << "0x12" << 0;
    }
    void addressText() {
        QFETCH(QString, typed);
        QFETCH(int, port);
        start();
        // The status port is whatever its own box says, not the data port plus one.
        replaceText(text("TxtPortAddr"), typed);
        PortDouble::calls().clear();
        QTest::mouseClick(control<QPushButton>("BtnGet"), Qt::LeftButton);
        replaceText(text("TxtPortAddr1"), typed);
        replaceText(text("TxtPortAddr"), "278");
        QTest::mouseClick(control<QPushButton>("BtnGet"), Qt::LeftButton);
        const std::vector<Call> reads = PortDouble::callsOf("GetPortVal");
        QCOMPARE(reads.size(), std::size_t(4));
        QCOMPARE(int(reads[0].port), port);
        QCOMPARE(int(reads[1].port), 0x379);
        QCOMPARE(int(reads[2].port), 0x278);
        QCOMPARE(int(reads[3].port), port);
    }

    // The data boxes show what the user chose, never what a read found.
    void readLeavesTheDataBoxesAlone() {
        PortDouble::script().portValues[0x378] = 0xFF;
        start();
        QCOMPARE(dataBoxStates(), QString("00000000"));
        QTest::mouseClick(check(1), Qt::LeftButton);
        QTest::mouseClick(check(6), Qt::LeftButton);
        PortDouble::script().portValues[0x378] = 0x00;
        QTest::mouseClick(control<QPushButton>("BtnGet"), Qt::LeftButton);
        QCOMPARE(text("TxtPortByte")->text(), QString("0"));
        QCOMPARE(dataBoxStates(), QString("10000100"));
    }

    void closeStopsPortAccessOnce() {
        start();
        window->close();
        QVERIFY(!window->isVisible());
        QCOMPARE(shutdowns(), 1);
        window->close();
        window.reset();
        QCOMPARE(shutdowns(), 1);
        QCOMPARE(PortDouble::calls().back().function, std::string("ShutdownWinIo"));
        QVERIFY(answerer->seen.isEmpty());
    }

    // A close from the window manager with input queued behind it: once the close step has
    // run, nothing reaches the library, no message box shows, and the event loop ends.
    void inputQueuedBehindTheClose() {
        start();
        QTimer::singleShot(0, this, [this] {
            // What a window manager's close box delivers to the window.
            QCloseEvent close;
            QApplication::sendEvent(window->windowHandle(), &close);
            // A stopped library refuses every call, as the real ones do.
            PortDouble::script().getResult = 0;
            PortDouble::script().setResult = 0;
            QTest::mouseClick(check(1), Qt::LeftButton);
            QTest::mouseClick(check(2), Qt::LeftButton);
            QTest::keyClick(check(3), Qt::Key_Space);
            QTest::keyClick(window->windowHandle(), Qt::Key_R, Qt::AltModifier);
            QTest::keyClick(window->windowHandle(), Qt::Key_W, Qt::AltModifier);
            QTest::mouseClick(control<QPushButton>("BtnGet"), Qt::LeftButton);
            QTest::mouseClick(control<QPushButton>("BtnSet"), Qt::LeftButton);
            QTest::keyClick(text("TxtPortAddr"), Qt::Key_Return);
        });
        QCOMPARE(runEventLoop(), 0);
        QVERIFY(answerer->seen.isEmpty());
        QVERIFY(!window->failed());
        QCOMPARE(shutdowns(), 1);
        QCOMPARE(PortDouble::calls().back().function, std::string("ShutdownWinIo"));
    }

    // The window closes under a report that is still up: the command that reported touches
    // nothing more, the library is stopped once, and the event loop still ends.
    void closedUnderAReport() {
        start();
        PortDouble::script().getResult = 0;
        answerer.reset();
        int reportsSeen = 0;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            ++reportsSeen;
            QCloseEvent close;
            QApplication::sendEvent(window->windowHandle(), &close);
            if (box->isVisible())
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        closer.start(5);
        QTimer::singleShot(
            0, this, [this] { QTest::mouseClick(control<QPushButton>("BtnGet"), Qt::LeftButton); });
        QCOMPARE(runEventLoop(), 0);
        QCOMPARE(reportsSeen, 1);
        QVERIFY(window->failed());
        QVERIFY(!window->isVisible());
        QCOMPARE(shutdowns(), 1);
        QCOMPARE(PortDouble::calls().back().function, std::string("ShutdownWinIo"));
    }

    // --- write ---

    // Each step presses a data box (by mouse or by Space) and must write exactly one byte: the
    // one composed from all eight boxes, shown in the value box first.
    void writeComposesTheByte_data() {
        QTest::addColumn<QList<int>>("boxes"); // pressed in this order
        QTest::addColumn<bool>("bySpace");
        QTest::addColumn<QList<int>>("written");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("D0") << QList<int>{1} << false << QList<int>{1} << QStringList{"1"};
        QTest::newRow("D7 alone") << QList<int>{8} << false << QList<int>{128} << QStringList{"80"};
        QTest::newRow("D0 then D3")
            << QList<int>{1, 4} << false << QList<int>{1, 9} << QStringList{"1", "9"};
        QTest::newRow("all eight") << QList<int>{1, 2, 3, 4, 5, 6, 7, 8} << false
                                   << QList<int>{1, 3, 7, 15, 31, 63, 127, 255}
                                   << QStringList{"1", "3", "7", "F", "1F", "3F", "7F", "FF"};
        QTest::newRow("clearing the last set box")
            << QList<int>{5, 5} << false << QList<int>{16, 0} << QStringList{"10", "0"};
        QTest::newRow("Space on D0, D3, D7")
            << QList<int>{1, 4, 8} << true << QList<int>{1, 9, 0x89} << QStringList{"1", "9", "89"};
        QTest::newRow("Space twice clears")
            << QList<int>{2, 2} << true << QList<int>{2, 0} << QStringList{"2", "0"};
    }
    void writeComposesTheByte() {
        QFETCH(QList<int>, boxes);
        QFETCH(bool, bySpace);
        QFETCH(QList<int>, written);
        QFETCH(QStringList, shown);
        start();
        for (int i = 0; i < boxes.size(); ++i) {
            PortDouble::calls().clear();
            QCheckBox *box = check(boxes[i]);
            if (bySpace) {
                box->setFocus();
                QTest::keyClick(box, Qt::Key_Space);
            } else {
                QTest::mouseClick(box, Qt::LeftButton);
            }
            const std::vector<Call> expected = {{"SetPortVal", 0x378, quint32(written[i]), 1}};
            QVERIFY2(PortDouble::calls() == expected, qPrintable(QString("step %1").arg(i)));
            QCOMPARE(text("TxtPortByte")->text(), shown[i]);
        }
    }

    // A screen reader acts on a data box through its accessible actions: Toggle (the one a
    // check box offers) and Press write exactly as a click does, once each.
    void screenReaderActionsWrite_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("box");
        QTest::addColumn<QList<int>>("written"); // one action each
        QTest::newRow("Toggle on D0")
            << QAccessibleActionInterface::toggleAction() << 1 << QList<int>{1};
        QTest::newRow("Press on D0")
            << QAccessibleActionInterface::pressAction() << 1 << QList<int>{1};
        QTest::newRow("Toggle on D3, twice")
            << QAccessibleActionInterface::toggleAction() << 4 << QList<int>{8, 0};
    }
    void screenReaderActionsWrite() {
        QFETCH(QString, action);
        QFETCH(int, box);
        QFETCH(QList<int>, written);
        start();
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(check(box));
        QVERIFY(accessible && accessible->actionInterface());
        QVERIFY(accessible->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::toggleAction()));
        for (int i = 0; i < written.size(); ++i) {
            PortDouble::calls().clear();
            accessible->actionInterface()->doAction(action);
            // Press clicks a moment later, as an access key does; two writes would never
            // compare equal to one.
            const std::vector<Call> expected = {{"SetPortVal", 0x378, quint32(written[i]), 1}};
            QTRY_VERIFY2(PortDouble::calls() == expected, qPrintable(QString("action %1").arg(i)));
            QCOMPARE(check(box)->isChecked(), written[i] != 0);
            QCOMPARE(text("TxtPortByte")->text(), QString::number(written[i], 16).toUpper());
        }
    }

    // Right after start the boxes are clear whatever the register holds, so the first click
    // writes 1, not the old byte with bit 0 set.
    void firstClickIgnoresTheRegistersOldByte() {
        PortDouble::script().portValues[0x378] = 0xF0;
        start();
        QCOMPARE(text("TxtPortByte")->text(), QString("F0"));
        QCOMPARE(dataBoxStates(), QString("00000000"));
        PortDouble::calls().clear();
        QTest::mouseClick(check(1), Qt::LeftButton);
        const std::vector<Call> expected = {{"SetPortVal", 0x378, 1, 1}};
        QVERIFY(PortDouble::calls() == expected);
        QCOMPARE(text("TxtPortByte")->text(), QString("1"));
    }

    // The Write button writes the boxes' byte again, whatever was typed into the value box.
    void writeButton_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("byAccessKey");
        QTest::newRow("AA typed, then a click") << "AA" << false;
        QTest::newRow("nothing typed, then Alt+W") << "" << true;
    }
    void writeButton() {
        QFETCH(QString, typed);
        QFETCH(bool, byAccessKey);
        start();
        QTest::mouseClick(check(2), Qt::LeftButton);
        QTest::mouseClick(check(3), Qt::LeftButton);
        if (!typed.isEmpty())
            replaceText(text("TxtPortByte"), typed);
        PortDouble::calls().clear();
        if (byAccessKey)
            QTest::keyClick(window->windowHandle(), Qt::Key_W, Qt::AltModifier);
        else
            QTest::mouseClick(control<QPushButton>("BtnSet"), Qt::LeftButton);
        const std::vector<Call> expected = {{"SetPortVal", 0x378, 6, 1}};
        QTRY_VERIFY(PortDouble::calls() == expected);
        QCOMPARE(text("TxtPortByte")->text(), QString("6"));
    }

    void writeGoesToTheTypedPort() {
        start();
        replaceText(text("TxtPortAddr"), "278");
        PortDouble::calls().clear();
        QTest::mouseClick(check(1), Qt::LeftButton);
        const std::vector<Call> expected = {{"SetPortVal", 0x278, 1, 1}};
        QVERIFY(PortDouble::calls() == expected);
    }

    // A write reads nothing back: the status side keeps what the last read showed.
    void writeLeavesTheStatusAlone() {
        PortDouble::script().portValues[0x379] = 0x80;
        start();
        PortDouble::script().portValues[0x379] = 0x08;
        QTest::mouseClick(check(1), Qt::LeftButton);
        QTest::mouseClick(control<QPushButton>("BtnSet"), Qt::LeftButton);
        QVERIFY(PortDouble::callsOf("GetPortVal").size() == 2); // the start's two reads only
        QCOMPARE(text("TxtPortByte1")->text(), QString("80"));
        expectStatusBoxes(0x80);
    }

    void writeFails() {
        start();
        QTest::mouseClick(check(1), Qt::LeftButton);
        PortDouble::script().setResult = 0xFFFF0000; // high half only: false
        QTest::mouseClick(check(8), Qt::LeftButton);
        QCOMPARE(text("TxtPortByte")->text(), QString("81"));
        QCOMPARE(PortDouble::callsOf("SetPortVal").back().value, 0x81u);
        QVERIFY(!answerer->seen.isEmpty() &&
                answerer->seen.first().parentVisible); // over the window
        expectReportedAndClosed(writeFailed);
    }

    // --- failures ---

    void initializeFails() {
        PortDouble::script().initializeResult = 0x10000; // high half only: false
        start();
        const std::vector<Call> expected = {{"InitializeWinIo", 0, 0, 0},
                                            {"ShutdownWinIo", 0, 0, 0}};
        QVERIFY(PortDouble::calls() == expected);
        expectReportedAndClosed(initializeFailed);
    }

    void readFails_data() {
        QTest::addColumn<bool>("atStart");
        QTest::addColumn<quint32>("dataResult");
        QTest::addColumn<quint32>("statusResult");
        QTest::newRow("data read at start") << true << 0u << 1u;
        QTest::newRow("status read at start") << true << 1u << 0u;
        QTest::newRow("both at start") << true << 0u << 0u;
        QTest::newRow("data read on Read") << false << 0u << 1u;
        QTest::newRow("only the status read on Read") << false << 1u << 0xFFFF0000u;
    }
    void readFails() {
        QFETCH(bool, atStart);
        QFETCH(quint32, dataResult);
        QFETCH(quint32, statusResult);
        PortDouble::script().portValues[0x378] = 0x21;
        PortDouble::script().portValues[0x379] = 0x87;
        if (atStart) {
            PortDouble::script().getResults[0x378] = dataResult;
            PortDouble::script().getResults[0x379] = statusResult;
        }
        start();
        QString dataShown, statusShown;
        if (!atStart) {
            QVERIFY(!window->failed());
            dataShown = text("TxtPortByte")->text();
            statusShown = text("TxtPortByte1")->text();
            PortDouble::script().portValues[0x378] = 0x42;
            PortDouble::script().portValues[0x379] = 0x00;
            PortDouble::script().getResults[0x378] = dataResult;
            PortDouble::script().getResults[0x379] = statusResult;
            PortDouble::calls().clear();
            QTest::mouseClick(control<QPushButton>("BtnGet"), Qt::LeftButton);
        }
        // Both reads are made before either result is looked at.
        const std::vector<Call> reads = PortDouble::callsOf("GetPortVal");
        QCOMPARE(reads.size(), std::size_t(2));
        QCOMPARE(int(reads[0].port), 0x378);
        QCOMPARE(int(reads[1].port), 0x379);
        // Nothing changed; the window closed (at start it never showed).
        QCOMPARE(text("TxtPortByte")->text(), dataShown);
        QCOMPARE(text("TxtPortByte1")->text(), statusShown);
        expectStatusBoxes(atStart ? 0 : 0x87);
        expectReportedAndClosed(readFailed);
    }
};

QTEST_MAIN(TestFrmTarnwick)
#include "tst_frm_tarnwick.moc"
