// The window's behaviour, written once for both windows: each case is a start and what a user
// then does, beside a test double that answers or fails as the case says; each step names the
// library calls it must make, in order, and what the user must see after it. A runner per
// window (tst_behaviour_qt on Qt's offscreen platform, tst_behaviour_win32 under Wine) performs
// the steps on the real window and hands what it saw to Expectations, which names every
// difference.
#pragma once

#include "layout.h"
#include "port_double.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Behaviour {

using PortDouble::Call;

// Which double the case runs beside: the whole one, or the one without the optional functions
// (GetWinIoReason, GetWinIoFirstParallelPort), as a third-party WinIo.dll comes. Each runner is
// built beside each, and runs the cases of its own.
enum class Double { Whole, WithoutOptional };

// The double a runner is built with: the target port_double_without_reason defines
// PORT_DOUBLE_WITHOUT_REASON for what links it. A runner plays the cases beside that one.
#ifdef PORT_DOUBLE_WITHOUT_REASON
constexpr Double besideDouble = Double::WithoutOptional;
#else
constexpr Double besideDouble = Double::Whole;
#endif

enum class Action {
    Start,       // the program starts: the load step, then the window shown unless it closed
    Click,       // a mouse click on the control
    Space,       // Space pressed and released, the focus in the control
    Enter,       // Enter pressed and released, the focus in the control
    KeypadEnter, // the keypad's Enter, the same
    AccessKey,   // Alt and the key, the focus in the control
    Tab,         // Tab, wherever the focus is
    Type,        // the control's text selected and deleted, then the text typed key by key
    Paste,       // the control's text selected, then the text pasted over it
    CloseBox,    // the window's close box
};

// A report that ends the program: the box titled "Tarnwick", with the stop icon and OK alone.
struct Report {
    std::u16string message;
    std::vector<std::u16string> reasonLines; // below the message, as the library gave them
    bool overTheWindow = true;               // false: at the start, no window ever shown
};

struct Step {
    explicit Step(Action act, std::string on = {})
        : action(act)
        , control(std::move(on)) {}

    Action action;
    std::string control; // acted on; for a key, where the focus is put first
    char16_t key = 0;    // an access key's letter
    std::u16string text; // typed or pasted

    // From this step on, the library reads these values from these ports.
    std::vector<std::pair<std::uint16_t, std::uint32_t>> registersNow;

    // What the step must do: these library calls exactly, in order ...
    std::vector<Call> calls;
    // ... these changes to what the window showed before, and nothing else ...
    std::vector<std::pair<std::string, std::u16string>> texts;
    std::vector<std::pair<std::string, bool>> checks;
    // ... this report, the window showing the changes while it is up; after it the window
    // has closed ...
    std::optional<Report> report;
    bool closes = false;
    // ... and the keyboard focus in this control (not looked at when empty).
    std::string focus;

    Step &registerHolds(std::uint16_t port, std::uint32_t value);
    Step &makes(std::vector<Call> expected);
    Step &shows(const char *control, std::u16string text);
    Step &dataBoxes(const char *states);   // Check1-Check8, D0 first: "10000100"
    Step &statusBoxes(const char *states); // Check9-Check16, bit 0 first
    Step &reports(std::u16string message, std::vector<std::u16string> reasonLines = {});
    Step &reportsAtStart(std::u16string message, std::vector<std::u16string> reasonLines = {});
    Step &closesWindow();
    Step &focusIn(const char *control);
};

// The steps, each with what a plain one does: a start on 378 and 379 that reads 0 from both and
// leaves the focus in TxtPortAddr; a close box that stops the library; the others nothing.
Step start();
Step click(const char *control);
Step space(const char *control);
Step enter(const char *control);
Step keypadEnter(const char *control);
Step accessKey(char16_t letter, const char *focus);
Step tab();
Step type(const char *control, std::u16string text);
Step paste(const char *control, std::u16string text);
Step closeBox();

// The library calls as the double records them.
Call initialize();
Call firstPortAsked(std::uint16_t base); // the base the library handed back, 0 for none
Call read(std::uint16_t port, std::uint32_t handedBack);
Call write(std::uint16_t port, std::uint32_t value);
Call shutdown();

// What the double answers.
struct Library {
    PortDouble::Script script;

    Library &holds(std::uint16_t port, std::uint32_t value);
    Library &initializeAnswers(std::uint32_t result);
    Library &readAnswersAt(int call, std::uint32_t result); // the Nth GetPortVal, from 1
    Library &writeAnswersAt(int call, std::uint32_t result);
    Library &firstPortAnswers(std::uint32_t result, std::uint16_t base);
    Library &says(std::string reason); // UTF-8; after a failed InitializeWinIo, say
    Library &saysOfPort(std::uint16_t port, std::string reason);
};

struct Case {
    std::string name;
    Library library;
    std::vector<Step> steps; // the first a start; a close box is added where none closes
    Double beside = Double::Whole;
};

// Every case of the table.
const std::vector<Case> &cases();

// 1 after a report, else 0, as the program ends.
int expectedExitStatus(const Case &behaviour);

// What the window shows: every control in the order of Layout::allPlacements.
struct ControlView {
    std::u16string text;
    bool checked = false; // check boxes only
    bool enabled = true;
    bool visible = true; // the control's own state, whether the window is shown or not
};
inline constexpr std::size_t controlCount = std::size(Layout::allPlacements);
struct View {
    std::u16string title;
    std::array<ControlView, controlCount> controls;
};

// What a runner saw during one step and after it.
struct SeenReport {
    std::u16string title;
    std::u16string message;
    std::vector<std::u16string> reasonLines;
    bool stopIcon = false;
    bool okAlone = false; // one button, OK
    bool overTheWindow = false;
    View view; // the window while the box was up
};
struct Seen {
    std::vector<Call> calls;
    std::vector<SeenReport> reports;
    bool open = false;      // the window is there and shown
    bool everShown = false; // since the case began
    View view;              // when open
    std::string focus;      // the control with the keyboard focus, empty for none
};

// Follows a case step by step: what each must have shown, given all that went before.
class Expectations {
public:
    explicit Expectations(const Case &behaviour);

    // Every difference between what the step must do and what was seen, one line each, the
    // step named; none when it passed.
    std::vector<std::string> check(std::size_t step, const Seen &seen);

    // After the last step: the program's exit status, and any library call after it (when the
    // window was destroyed, or its loop ended).
    std::vector<std::string> checkEnd(int exitStatus, const std::vector<Call> &callsAfter) const;

private:
    const Case &m_case;
    View m_view;
    bool m_open = false;
    bool m_everShown = false;
};

// A step as a failure names it: "3 (click Check4)".
std::string describe(std::size_t index, const Step &step);

// The control's index among Layout::allPlacements.
std::size_t controlIndex(const std::string &name);
bool isCheckBox(std::size_t index);

} // namespace Behaviour
