// The steps' builders, and the comparison of what a runner saw with what the table expects.
#include "behaviour_cases.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Behaviour {
namespace {

// The window as it opens, before the load step: the captions and states of the window's
// layout, written out here rather than taken from layout.h, so that a slip there shows.
struct Opening {
    // Must be a name from Layout::allPlacements: openingView places each row through controlIndex,
    // which aborts the program on a name it does not find.
    const char *name;
    std::u16string_view text;
    bool enabled;
    bool visible;
};
// The order of the rows is free, since each is placed by name. There is no column for a check mark
// because every box opens clear; marks come only from a step's checks.
constexpr Opening opening[] = {
    {"Check1", u"P02: D0", true, true},
    {"Check2", u"P03: D1", true, true},
    {"Check3", u"P04: D2", true, true},
    {"Check4", u"P05: D3", true, true},
    {"Check5", u"P06: D4", true, true},
    {"Check6", u"P07: D5", true, true},
    {"Check7", u"P08: D6", true, true},
    {"Check8", u"P09: D7", true, true},
    {"Check9", u"NC", false, true},
    {"Check10", u"NC", false, true},
    {"Check11", u"IRQ", false, true},
    {"Check12", u"ERROR", false, true},
    {"Check13", u"SLCT", false, true},
    {"Check14", u"POUT", false, true},
    {"Check15", u"ACK", false, true},
    {"Check16", u"BUSY", false, true},
    {"TxtPortAddr", u"378", true, true},
    {"TxtPortAddr1", u"379", true, true},
    {"Label1", u"Please enter port address (hex):", true, true},
    {"TxtPortByte", u"", true, true},
    {"TxtPortByte1", u"", true, true},
    {"Label2", u"Value (hex):", true, true},
    {"BtnQuit", u"&Quit", false, false},
    {"BtnGet", u"&Read", true, true},
    {"BtnSet", u"&Write", true, true},
};
// A control added to the layout stops the build here until it has a row. Only the count is
// compared, so each control must be named once: a name given twice would leave another control
// with ControlView's defaults, empty, enabled and visible.
static_assert(std::size(opening) == controlCount);

View openingView() {
    View view;
    view.title = u"Ossary";
    // The braces fill ControlView in its declared order: text, checked, enabled, visible. A field
    // added in the middle of that struct would shift these values.
    for (const Opening &control : opening)
        view.controls[controlIndex(control.name)] = {std::u16string(control.text), false,
                                                     control.enabled, control.visible};
    return view;
}

// Printable ASCII stands as it is; anything else as \uXXXX, so that a blank, a control
// character or a lone surrogate shows for what it is.
std::string quoted(const std::u16string &text) {
    std::string out = "\"";
    for (const char16_t unit : text) {
        if (unit >= 0x20 && unit < 0x7F && unit != u'"' && unit != u'\\') {
            out += static_cast<char>(unit);
        } else {
            // Room enough for the longest case: a backslash, the u and four digits make six
            // characters, and the terminating null makes seven. A char16_t never needs more than
            // four hex digits.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(unit));
            out += escaped;
        }
    }
    return out + "\"";
}

// An empty list gives [] and a list with one empty line gives [""], so a missing reason and a
// blank one read differently in a failure.
std::string lines(const std::vector<std::u16string> &all) {
    std::string out = "[";
    for (std::size_t i = 0; i < all.size(); ++i)
        out += (i ? ", " : "") + quoted(all[i]);
    return out + "]";
}

// Upper case without a prefix or leading zeros, so port 0x378 reads 378, as in the window's own
// address box. A 32-bit value takes eight digits at most.
std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(value));
    return text;
}

// For a read, the value is what the library handed back, so it stands after the arrow: read(0x379,
// 0x80) becomes "GetPortVal(379) -> 80". The size is named only when it is not the one byte that
// read() and write() expect, which keeps the usual line short while a wrong size still shows.
std::string callText(const Call &call) {
    if (call.function == "GetPortVal")
        return "GetPortVal(" + hex(call.port) + ") -> " + hex(call.value) +
               (call.size == 1 ? "" : ", size " + std::to_string(call.size));
    if (call.function == "SetPortVal")
        return "SetPortVal(" + hex(call.port) + ", " + hex(call.value) +
               (call.size == 1 ? "" : ", size " + std::to_string(call.size)) + ")";
    // The base is printed from the port field because firstPortAsked stores it there.
    if (call.function == "GetWinIoFirstParallelPort")
        return "GetWinIoFirstParallelPort() -> " + hex(call.port);
    return call.function + "()";
}

std::string callsText(const std::vector<Call> &calls) {
    if (calls.empty())
        return "none";
    std::string out;
    for (std::size_t i = 0; i < calls.size(); ++i)
        out += (i ? ", " : "") + callText(calls[i]);
    return out;
}

const char *yesNo(bool value) {
    return value ? "yes" : "no";
}

// Each way the seen view differs from the expected one, prefixed with where it was seen.
void compareViews(const View &expected, const View &seen, const std::string &where,
                  std::vector<std::string> &out) {
    // Differences are gathered rather than stopping at the first, so one failed step tells all
    // that is wrong with the window. Both views are indexed in the order of Layout::allPlacements,
    // and a runner must fill its view in that order.
    if (seen.title != expected.title)
        out.push_back(where + "window title: expected " + quoted(expected.title) + ", seen " +
                      quoted(seen.title));
    for (std::size_t i = 0; i < controlCount; ++i) {
        const ControlView &e = expected.controls[i];
        const ControlView &s = seen.controls[i];
        const std::string name = std::string(where) + Layout::allPlacements[i]->name;
        if (s.text != e.text)
            out.push_back(name + " text: expected " + quoted(e.text) + ", seen " + quoted(s.text));
        // The mark is compared for check boxes alone, so a runner may leave it at its default for
        // edits, labels and buttons.
        if (isCheckBox(i) && s.checked != e.checked)
            out.push_back(name + " checked: expected " + yesNo(e.checked) + ", seen " +
                          yesNo(s.checked));
        if (s.enabled != e.enabled)
            out.push_back(name + " enabled: expected " + yesNo(e.enabled) + ", seen " +
                          yesNo(s.enabled));
        if (s.visible != e.visible)
            out.push_back(name + " visible: expected " + yesNo(e.visible) + ", seen " +
                          yesNo(s.visible));
    }
}

// "Alt+" ends without a space because describe puts the letter straight after it; the other names
// are followed by a space and then the control or the text.
const char *actionName(Action action) {
    switch (action) {
    case Action::Start:
        return "start";
    case Action::Click:
        return "click";
    case Action::Space:
        return "Space on";
    case Action::Enter:
        return "Enter in";
    case Action::KeypadEnter:
        return "keypad Enter in";
    case Action::AccessKey:
        return "Alt+";
    case Action::Tab:
        return "Tab";
    case Action::Type:
        return "type";
    case Action::Paste:
        return "paste";
    case Action::CloseBox:
        return "the close box";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // that warns of unhandled enumerators can point out a new Action here.
    return "?";
}

} // namespace

// An unknown name is a mistake in the table or in the opening state, not a difference in the
// window, so it ends the run at once instead of returning an index that would run past the array.
std::size_t controlIndex(const std::string &name) {
    for (std::size_t i = 0; i < controlCount; ++i)
        if (name == Layout::allPlacements[i]->name)
            return i;
    std::fprintf(stderr, "behaviour table: no control %s\n", name.c_str());
    std::abort();
}

bool isCheckBox(std::size_t index) {
    // Goes by the first five characters of the name, so Check1 to Check16 count as boxes. A
    // control of another kind must not get a name that begins with Check.
    return std::strncmp(Layout::allPlacements[index]->name, "Check", 5) == 0;
}

// --- the steps ---

Step &Step::registerHolds(std::uint16_t port, std::uint32_t value) {
    registersNow.emplace_back(port, value);
    return *this;
}
Step &Step::makes(std::vector<Call> expected) {
    // Replaces the whole list, unlike shows(), which adds to its own. A case can therefore write
    // start().makes(...) to put other calls in place of the usual four.
    calls = std::move(expected);
    return *this;
}
Step &Step::shows(const char *name, std::u16string shown) {
    // Called only for its check of the name: a misspelt control aborts while the table is being
    // built, not later when the step is played.
    controlIndex(name);
    // Appended, and check() applies the entries in order, so the last one for a control wins:
    // start().shows("TxtPortByte", u"FF") expects FF, though start() had already put 0 there.
    texts.emplace_back(name, std::move(shown));
    return *this;
}
Step &Step::dataBoxes(const char *states) {
    // The string runs from the lowest bit up, the reverse of a written binary number: "10000100"
    // marks D0 and D5, which is 0x21, and so Check1 and Check6. It must hold at least eight
    // characters, and anything but '1' means clear. All eight boxes are set each time, so none
    // keeps its earlier state by omission.
    for (int bit = 0; bit < 8; ++bit)
        checks.emplace_back("Check" + std::to_string(bit + 1), states[bit] == '1');
    return *this;
}
Step &Step::statusBoxes(const char *states) {
    // The same order, eight controls further on: "00000001" marks bit 7, which is Check16.
    for (int bit = 0; bit < 8; ++bit)
        checks.emplace_back("Check" + std::to_string(bit + 9), states[bit] == '1');
    return *this;
}
Step &Step::reports(std::u16string message, std::vector<std::u16string> reasonLines) {
    report = Report{std::move(message), std::move(reasonLines), true};
    // A report ends the program, so the step also expects the window to be gone afterwards.
    closes = true;
    return *this;
}
Step &Step::reportsAtStart(std::u16string message, std::vector<std::u16string> reasonLines) {
    // Call this after reports() has filled the report, since the next line dereferences it. The
    // closes flag set there, on a start step, makes check() expect a window that was never shown.
    // Texts that start() recorded stay in the step and are compared under the report unless a
    // later shows() overrides them.
    reports(std::move(message), std::move(reasonLines));
    report->overTheWindow = false;
    // start() asked for the focus in TxtPortAddr; with no window shown there is none to look for,
    // and an empty name turns that comparison off.
    focus.clear();
    return *this;
}
Step &Step::closesWindow() {
    // Leaves the report unset, so a case that ends this way still expects exit status 0.
    closes = true;
    return *this;
}
Step &Step::focusIn(const char *name) {
    controlIndex(name);
    focus = name;
    return *this;
}

Step start() {
    Step step{Action::Start, {}};
    // The builders return a reference to the local step, but the function returns a Step by value,
    // so the caller gets a copy made before the local goes away.
    return step.makes({initialize(), firstPortAsked(0x378), read(0x378, 0), read(0x379, 0)})
        .shows("TxtPortByte", u"0")
        .shows("TxtPortByte1", u"0")
        .focusIn("TxtPortAddr");
}
Step click(const char *control) {
    return Step(Action::Click, control);
}
Step space(const char *control) {
    return Step(Action::Space, control);
}
Step enter(const char *control) {
    return Step(Action::Enter, control);
}
Step keypadEnter(const char *control) {
    return Step(Action::KeypadEnter, control);
}
Step accessKey(char16_t letter, const char *focus) {
    // The second argument goes into control, which for a key names where the focus is put first,
    // not what the letter reaches.
    Step step{Action::AccessKey, focus};
    step.key = letter;
    return step;
}
Step tab() {
    return Step(Action::Tab);
}
Step type(const char *control, std::u16string text) {
    Step step{Action::Type, control};
    step.text = std::move(text);
    return step;
}
Step paste(const char *control, std::u16string text) {
    Step step{Action::Paste, control};
    step.text = std::move(text);
    return step;
}
Step closeBox() {
    return Step(Action::CloseBox).makes({shutdown()}).closesWindow();
}

Call initialize() {
    // The name must match the double's record to the letter, as check() compares whole calls. The
    // fields are the function, the port, the value and the size, with zeros where a function has
    // none.
    return {"InitializeWinIo", 0, 0, 0};
}
Call firstPortAsked(std::uint16_t base) {
    return {"GetWinIoFirstParallelPort", base, 0, 0};
}
Call read(std::uint16_t port, std::uint32_t handedBack) {
    return {"GetPortVal", port, handedBack, 1};
}
Call write(std::uint16_t port, std::uint32_t value) {
    return {"SetPortVal", port, value, 1};
}
Call shutdown() {
    return {"ShutdownWinIo", 0, 0, 0};
}

Library &Library::holds(std::uint16_t port, std::uint32_t value) {
    script.portValues[port] = value;
    return *this;
}
Library &Library::initializeAnswers(std::uint32_t result) {
    script.initializeResult = result;
    return *this;
}
Library &Library::readAnswersAt(int call, std::uint32_t result) {
    script.getResultsAtCall[call] = result;
    return *this;
}
Library &Library::writeAnswersAt(int call, std::uint32_t result) {
    script.setResultsAtCall[call] = result;
    return *this;
}
Library &Library::firstPortAnswers(std::uint32_t result, std::uint16_t base) {
    script.firstParallelPortResult = result;
    script.firstParallelPort = base;
    return *this;
}
Library &Library::says(std::string reason) {
    script.reason = std::move(reason);
    return *this;
}
Library &Library::saysOfPort(std::uint16_t port, std::string reason) {
    script.portReasons[port] = std::move(reason);
    return *this;
}

int expectedExitStatus(const Case &behaviour) {
    // Taken from the table, not from what was seen: one step with a report anywhere in the case
    // makes it 1.
    for (const Step &step : behaviour.steps)
        if (step.report)
            return 1;
    return 0;
}

std::string describe(std::size_t index, const Step &step) {
    std::string text = std::to_string(index + 1) + " (" + actionName(step.action);
    if (step.action == Action::AccessKey) {
        // A lower-case letter is shown as its capital: 'q' is 113, less 32 is 81, 'Q', giving for
        // instance "2 (Alt+Q with the focus in TxtPortAddr)". Other characters pass unchanged.
        text += static_cast<char>(step.key >= u'a' && step.key <= u'z' ? step.key - 32 : step.key);
        text += " with the focus in " + step.control;
    } else if (step.action == Action::Type || step.action == Action::Paste) {
        text += " " + quoted(step.text) + " into " + step.control;
    } else if (!step.control.empty()) {
        text += " " + step.control;
    }
    return text + ")";
}

// --- the comparison ---

Expectations::Expectations(const Case &behaviour)
    : m_case(behaviour)
    , m_view(openingView()) {}

std::vector<std::string> Expectations::check(std::size_t index, const Seen &seen) {
    // Call once for each step, in order, with an index inside the case's steps. The expected view
    // carries over from step to step, so a skipped step would leave its changes out of every later
    // comparison. The case is held by reference and must outlive this object.
    const Step &step = m_case.steps[index];
    // Applied before anything is compared, since both the view under a report and the view after
    // the step must already show these changes.
    for (const auto &[name, text] : step.texts)
        m_view.controls[controlIndex(name)].text = text;
    for (const auto &[name, checked] : step.checks)
        m_view.controls[controlIndex(name)].checked = checked;

    std::vector<std::string> out;
    const std::string at = "step " + describe(index, step) + ": ";
    if (!(seen.calls == step.calls))
        out.push_back(at + "library calls: expected " + callsText(step.calls) + "; seen " +
                      callsText(seen.calls));

    if (step.report) {
        if (seen.reports.size() != 1) {
            out.push_back(at + "expected one report, " + quoted(step.report->message) + "; seen " +
                          std::to_string(seen.reports.size()));
        }
    } else {
        for (const SeenReport &report : seen.reports)
            out.push_back(at + "expected no report; seen " + quoted(report.message) + " " +
                          lines(report.reasonLines));
    }
    // With no report seen, the count above has said so and there is nothing to compare. With more
    // than one, the first is still compared, so its own differences show beside the wrong count.
    if (step.report && !seen.reports.empty()) {
        const Report &e = *step.report;
        const SeenReport &s = seen.reports.front();
        const std::string box = at + "the report's ";
        if (s.title != u"Tarnwick")
            out.push_back(box + "title: expected \"Tarnwick\", seen " + quoted(s.title));
        if (s.message != e.message)
            out.push_back(box + "message: expected " + quoted(e.message) + ", seen " +
                          quoted(s.message));
        if (s.reasonLines != e.reasonLines)
            out.push_back(box + "reason: expected " + lines(e.reasonLines) + ", seen " +
                          lines(s.reasonLines));
        if (!s.stopIcon)
            out.push_back(box + "icon: expected the stop icon, seen another or none");
        if (!s.okAlone)
            out.push_back(box + "buttons: expected OK alone, seen others");
        if (s.overTheWindow != e.overTheWindow)
            out.push_back(box + "owner: expected " +
                          (e.overTheWindow ? "over the shown window" : "no window shown") +
                          ", seen " + (s.overTheWindow ? "over the shown window" : "none shown"));
        // What the window showed while the box was up, the step's changes made.
        compareViews(m_view, s.view, at + "under the report, ", out);
    }

    // A start decides both flags: shown if it stays open, never shown if it closes. A later
    // closing step clears m_open alone, as the window has by then been shown.
    if (step.action == Action::Start)
        m_everShown = m_open = !step.closes;
    else if (step.closes)
        m_open = false;
    const bool open = m_open;
    if (seen.open != open)
        out.push_back(at + "the window: expected " + (open ? "shown" : "closed") + ", seen " +
                      (seen.open ? "shown" : "closed"));
    if (seen.everShown != m_everShown)
        out.push_back(at + "the window: expected " + (m_everShown ? "shown" : "never shown") +
                      " since the start, seen " + (seen.everShown ? "shown" : "never shown"));
    // When either side says closed, any disagreement is already listed above, and a view of a
    // closed window would only add a line for each control.
    if (open && seen.open)
        compareViews(m_view, seen.view, at, out);
    if (!step.focus.empty() && seen.focus != step.focus)
        out.push_back(at + "focus: expected in " + step.focus + ", seen in " +
                      (seen.focus.empty() ? std::string("none") : seen.focus));
    return out;
}

std::vector<std::string> Expectations::checkEnd(int exitStatus,
                                                const std::vector<Call> &callsAfter) const {
    std::vector<std::string> out;
    // A call that comes after the last step belongs to no step, so check() would not see it; a
    // second shutdown as the window is destroyed would show here.
    if (!callsAfter.empty())
        out.push_back("after the last step: expected no library call, seen " +
                      callsText(callsAfter));
    const int expected = expectedExitStatus(m_case);
    if (exitStatus != expected)
        out.push_back("the exit status: expected " + std::to_string(expected) + ", seen " +
                      std::to_string(exitStatus));
    return out;
}

} // namespace Behaviour
