// What is the Qt window's own: its widget kinds, pixels, style, font, screen reader, and Qt's
// event delivery around a close. What a user does and sees, and what reaches the port library,
// is the behaviour table's (tests/window_behaviour), which both windows run.
#include "frm_tarnwick.h"
#include "layout.h"
#include "port_double.h"
#include "window_fixture.h"

#include <QAccessible>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOption>
#include <QTest>

#include <memory>

using PortDouble::Call;

namespace {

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
    // The application's event loop, as the program runs it; 2 when it did not end by itself.
    int runEventLoop() {
        QTimer hangGuard;
        hangGuard.setSingleShot(true);
        connect(&hangGuard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
        hangGuard.start(10000);
        return QApplication::exec();
    }
    int shutdowns() const { return int(PortDouble::callsOf("ShutdownWinIo").size()); }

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

    // The widget each control is, in the window as it was created; the captions, states and
    // texts are the behaviour table's.
    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        for (const Layout::Placement *place : Layout::allPlacements) {
            const QString name = QString::fromLatin1(place->name);
            const char *kind = name.startsWith("Check")   ? "QCheckBox"
                               : name.startsWith("Txt")   ? "QLineEdit"
                               : name.startsWith("Label") ? "QLabel"
                                                          : "QPushButton";
            QTest::newRow(place->name) << name << kind;
        }
    }
    void controls() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        window = std::make_unique<FrmTarnwick>();
        window->show();
        QWidget *widget = control(name.toLatin1().constData());
        QCOMPARE(widget->metaObject()->className(), kind);
        if (auto *box = qobject_cast<QCheckBox *>(widget))
            QCOMPARE(box->layoutDirection(), Qt::RightToLeft); // caption left, box right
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

    // The limits on typing and pasting are the behaviour table's.
    void textBoxAlignment_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("centred");
        QTest::newRow("TxtPortAddr") << "TxtPortAddr" << false;
        QTest::newRow("TxtPortAddr1") << "TxtPortAddr1" << false;
        QTest::newRow("TxtPortByte") << "TxtPortByte" << true;
        QTest::newRow("TxtPortByte1") << "TxtPortByte1" << true;
    }
    void textBoxAlignment() {
        QFETCH(QString, name);
        QFETCH(bool, centred);
        start();
        QCOMPARE(bool(text(name.toLatin1().constData())->alignment() & Qt::AlignHCenter), centred);
    }

    // Its caption and the focus at the start are the behaviour table's.
    void window_() {
        start();
        QCOMPARE(window->size(), QSize(177, 281));
        QCOMPARE(window->minimumSize(), window->maximumSize());
        const Qt::WindowFlags flags = window->windowFlags();
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(window->windowIcon().availableSizes().contains(QSize(32, 32)));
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
};

QTEST_MAIN(TestFrmTarnwick)
#include "tst_frm_tarnwick.moc"
