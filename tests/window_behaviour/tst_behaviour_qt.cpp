// The behaviour table on the Qt window, on Qt's offscreen platform: one data row per case of the
// double this program runs beside. Each step is done as a user does it, through the window's
// platform window for keys, so that access keys and the focus take their usual path.
#include "behaviour_cases.h"
#include "frm_tarnwick.h"
#include "port_double.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QLineEdit>
#include <QTest>

#include <memory>

using namespace Behaviour;

namespace {

// Counts the times the window was shown, from its creation on.
class ShowCounter : public QObject {
public:
    // The filter sits on the window alone, so a child control being shown doesn't count. Counting
    // starts here, so the counter must exist before the Start step.
    explicit ShowCounter(QWidget &window) { window.installEventFilter(this); }
    int shown = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Show)
            ++shown;
        // False passes the event on; true would keep the window from handling it.
        return false;
    }
};

// Controls are looked up by object name in the order of Layout::allPlacements, so index i means
// the same control in the view and in the layout.
View viewOf(const FrmTarnwick &window) {
    View view;
    view.title = window.windowTitle().toStdU16String();
    for (std::size_t i = 0; i < controlCount; ++i) {
        const QString name = QString::fromLatin1(Layout::allPlacements[i]->name);
        const QWidget *widget = window.findChild<QWidget *>(name);
        // A missing control becomes text in the view, so the check still gets a whole view and no
        // null pointer is read.
        if (!widget) {
            view.controls[i].text = u"(no such control)";
            continue;
        }
        const auto *box = qobject_cast<const QCheckBox *>(widget);
        // Reading "text" as a property serves labels, buttons and text boxes alike, and gives an
        // empty string where a widget has none. isHidden() is the control's own state; isVisible()
        // would be false for every control while the window itself is hidden.
        view.controls[i] = {widget->property("text").toString().toStdU16String(),
                            box && box->isChecked(), widget->isEnabled(), !widget->isHidden()};
    }
    return view;
}

// Empty text must give no lines, but split() would return one empty line for it. Blank lines
// inside the text are kept: "a\n\nb" gives three.
std::vector<std::u16string> reasonLines(const QString &informative) {
    std::vector<std::u16string> lines;
    if (!informative.isEmpty())
        for (const QString &line : informative.split(u'\n'))
            lines.push_back(line.toStdU16String());
    return lines;
}

bool anyButtonDown(const QWidget &window) {
    for (const QAbstractButton *button : window.findChildren<QAbstractButton *>())
        if (button->isDown())
            return true;
    return false;
}

} // namespace

class TestBehaviourQt : public QObject {
    Q_OBJECT

    std::unique_ptr<FrmTarnwick> window;

    // Never returns null: an unknown name ends the whole program through qFatal, so callers use
    // the result unchecked.
    QWidget *control(const std::string &name) const {
        QWidget *found = window->findChild<QWidget *>(QString::fromStdString(name));
        if (!found)
            qFatal("no control %s", name.c_str());
        return found;
    }
    // windowHandle() is null until the window has its platform window, so key steps need a Start
    // before them.
    void key(Qt::Key code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window->windowHandle(), code, modifiers);
    }
    void focus(const std::string &name) {
        QWidget *target = control(name);
        target->setFocus(Qt::OtherFocusReason);
        // Focus arrives only in an active window, which is why Start waits for activation. On a
        // timeout this returns from focus() alone and the caller runs on; behaviour() notices the
        // failure after the step.
        QTRY_VERIFY(target->hasFocus());
    }
    // The text selected, so that what comes next replaces it.
    QLineEdit *selectAllIn(const std::string &name) {
        focus(name);
        auto *box = qobject_cast<QLineEdit *>(control(name));
        if (!box)
            qFatal("%s is no text box", name.c_str());
        box->selectAll();
        return box;
    }

    void perform(const Step &step) {
        switch (step.action) {
        case Action::Start:
            // A start that returns false is no test failure here: the check after the step judges
            // what was seen.
            if (startWindow(*window)) {
                window->activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(window.get()));
            }
            break;
        case Action::Click:
            QTest::mouseClick(control(step.control), Qt::LeftButton);
            break;
        case Action::Space:
            focus(step.control);
            key(Qt::Key_Space);
            break;
        case Action::Enter:
            focus(step.control);
            key(Qt::Key_Return);
            break;
        case Action::KeypadEnter:
            focus(step.control);
            key(Qt::Key_Enter, Qt::KeypadModifier);
            break;
        case Action::AccessKey:
            focus(step.control);
            // Counts from A: 's' becomes 'S', 18 letters on, so Qt::Key_A + 18 is Qt::Key_S.
            key(Qt::Key(Qt::Key_A + (QChar(step.key).toUpper().unicode() - u'A')), Qt::AltModifier);
            break;
        case Action::Tab:
            key(Qt::Key_Tab);
            break;
        case Action::Type: {
            selectAllIn(step.control);
            // Clears the box even when the step's text is empty and the loop below sends nothing.
            key(Qt::Key_Delete);
            const QString text = QString::fromStdU16String(step.text);
            // Key by key, a surrogate pair as one key; any character, not only Latin-1.
            for (qsizetype i = 0; i < text.size(); ++i) {
                const qsizetype length = text.at(i).isHighSurrogate() ? 2 : 1;
                QTest::sendKeyEvent(QTest::Click, window->windowHandle(), Qt::Key_unknown,
                                    text.mid(i, length), Qt::NoModifier);
                // With the loop's own ++i this steps over the whole pair: a character of two units
                // at index 3 leads on to index 5.
                i += length - 1;
            }
            break;
        }
        case Action::Paste:
            QApplication::clipboard()->setText(QString::fromStdU16String(step.text));
            selectAllIn(step.control);
            key(Qt::Key_V, Qt::ControlModifier);
            break;
        case Action::CloseBox: {
            // What a window manager's close box delivers to the window.
            QCloseEvent close;
            QApplication::sendEvent(window->windowHandle(), &close);
            break;
        }
        }
        // An access key presses its button and releases it a moment later, as a mouse would.
        QTRY_VERIFY(!anyButtonDown(*window));
    }

private slots:
    void behaviour_data() {
        // The row carries the case's index, and behaviour() must fetch it with this same type,
        // int.
        QTest::addColumn<int>("index");
        for (std::size_t i = 0; i < cases().size(); ++i)
            if (cases()[i].beside == besideDouble)
                QTest::newRow(cases()[i].name.c_str()) << int(i);
    }

    void behaviour() {
        QFETCH(int, index);
        const Case &behaviour = cases()[std::size_t(index)];
        PortDouble::reset();
        PortDouble::script() = behaviour.library.script;
        Expectations expectations(behaviour);

        window = std::make_unique<FrmTarnwick>();
        ShowCounter shows(*window);
        MessageBoxAnswerer answerer;
        std::vector<View> underReports;
        // Runs inside the box's modal loop, once for each box recorded in answerer.seen, so entry
        // r of both lists belongs to the same box. They must be cleared together before each step.
        answerer.whileUp = [&] {
            underReports.push_back(viewOf(*window));
        };

        for (std::size_t i = 0; i < behaviour.steps.size(); ++i) {
            const Step &step = behaviour.steps[i];
            // Set before the step so that its reads meet the new values, which stay for later
            // steps until overwritten.
            for (const auto &[port, value] : step.registersNow)
                PortDouble::script().portValues[port] = value;
            // The double's list of calls keeps growing through a case; with 3 calls before a step
            // and 5 after it, the step made the last 2.
            const std::size_t callsBefore = PortDouble::calls().size();
            answerer.seen.clear();
            underReports.clear();

            perform(step);
            // A failed QVERIFY inside perform() or its helpers returns only from that function, so
            // the case has to be stopped here.
            if (QTest::currentTestFailed())
                return;

            Seen seen;
            seen.calls.assign(PortDouble::calls().begin() + std::ptrdiff_t(callsBefore),
                              PortDouble::calls().end());
            for (qsizetype r = 0; r < answerer.seen.size(); ++r) {
                const SeenMessageBox &box = answerer.seen[r];
                seen.reports.push_back({box.title.toStdU16String(), box.text.toStdU16String(),
                                        reasonLines(box.informativeText),
                                        box.icon == QMessageBox::Critical,
                                        box.buttons == QMessageBox::Ok, box.parentVisible,
                                        underReports.at(std::size_t(r))});
            }
            seen.open = window->isVisible();
            seen.everShown = shows.shown > 0;
            seen.view = viewOf(*window);
            const QWidget *focused = QApplication::focusWidget();
            // The focus stays empty when no widget has it or when it lies outside the window's
            // controls.
            if (focused && window->isAncestorOf(focused))
                seen.focus = focused->objectName().toStdString();

            const std::vector<std::string> differences = expectations.check(i, seen);
            if (!differences.empty()) {
                std::string all;
                for (const std::string &difference : differences)
                    all += "\n   " + difference;
                QFAIL(all.c_str());
            }
        }

        // The program ends with 1 after a report, as main does; the window destroyed stops
        // nothing again.
        const int exitStatus = window->failed() ? 1 : 0;
        // Taken before the window is destroyed, so calls made by its destruction land in the list
        // given to checkEnd().
        const std::size_t callsBefore = PortDouble::calls().size();
        window.reset();
        const std::vector<Call> after(PortDouble::calls().begin() + std::ptrdiff_t(callsBefore),
                                      PortDouble::calls().end());
        std::string all;
        for (const std::string &difference : expectations.checkEnd(exitStatus, after))
            all += "\n   " + difference;
        if (!all.empty())
            QFAIL(all.c_str());
    }

    // Runs after each row, also one that returned early, so no window lives on into the next row.
    // After a full run the pointer is already null and this does nothing.
    void cleanup() { window.reset(); }
};

QTEST_MAIN(TestBehaviourQt)
#include "tst_behaviour_qt.moc"
