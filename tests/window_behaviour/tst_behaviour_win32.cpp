// The behaviour table on Windows' own window, under Wine: every case of the double this program
// runs beside, one after the other in this process, each window started as the program starts
// it. Steps reach the window as window messages: a click as BM_CLICK, keys and typed characters
// posted to the focused control and handed on by the window's own loop step, so that its
// keyboard handling (Tab, the access keys, Enter) sees them as it sees the user's. A report is
// answered from a thread timer, which runs inside the box's modal loop.
//   tst_behaviour_win32 [CASE]   every case, or the one named
#include "behaviour_cases.h"
#include "frm_tarnwick.h"
#include "port_double.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace Behaviour;

namespace {

const Case *currentCase = nullptr;
std::size_t currentStep = 0;
DWORD stepStarted = 0;

// A step that has not ended in this long waits on something it never gets.
constexpr DWORD stepBound = 30000;

[[noreturn]] void giveUp(const std::string &why) {
    std::printf("FAIL!  : %s\n   step %s: %s\n",
                currentCase ? currentCase->name.c_str() : "(no case)",
                currentCase ? describe(currentStep, currentCase->steps[currentStep]).c_str() : "-",
                why.c_str());
    std::fflush(stdout);
    ExitProcess(3);
}

// --- what the window shows ---

std::u16string textOf(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return std::u16string(text.begin(), text.end());
}

BOOL CALLBACK takeProgramWindow(HWND candidate, LPARAM result) {
    if (!GetDlgItem(candidate, Layout::controlId("TxtPortAddr")))
        return TRUE;
    *reinterpret_cast<HWND *>(result) = candidate;
    return FALSE;
}

// The program's window among the thread's: the top-level one with the data address box.
HWND findWindow() {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), takeProgramWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

View viewOf(HWND window) {
    View view;
    view.title = textOf(window);
    for (std::size_t i = 0; i < controlCount; ++i) {
        const HWND control = GetDlgItem(window, Layout::controlId(Layout::allPlacements[i]->name));
        if (!control) {
            view.controls[i].text = u"(no such control)";
            continue;
        }
        view.controls[i] = {textOf(control),
                            isCheckBox(i) &&
                                SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED,
                            IsWindowEnabled(control) != FALSE,
                            (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0};
    }
    return view;
}

std::string focusIn(HWND window) {
    const HWND focus = GetFocus();
    if (!focus || !IsChild(window, focus))
        return {};
    const int id = GetDlgCtrlID(focus);
    if (id >= 100 && id < 100 + static_cast<int>(controlCount))
        return Layout::allPlacements[id - 100]->name;
    return "(control " + std::to_string(id) + ")";
}

// --- the window shown, and its reports ---

bool everShown = false;

// Sees the program's window shown, whichever way it is shown.
LRESULT CALLBACK watchShowing(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        const auto *message = reinterpret_cast<const CWPSTRUCT *>(lParam);
        const bool shown =
            (message->message == WM_SHOWWINDOW && message->wParam) ||
            (message->message == WM_WINDOWPOSCHANGED &&
             (reinterpret_cast<const WINDOWPOS *>(message->lParam)->flags & SWP_SHOWWINDOW));
        if (shown && !GetParent(message->hwnd) &&
            GetDlgItem(message->hwnd, Layout::controlId("TxtPortAddr")))
            everShown = true;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

std::vector<SeenReport> reports;
HWND answered = nullptr;

BOOL CALLBACK takeMessageBox(HWND candidate, LPARAM result) {
    wchar_t kind[16] = L"";
    GetClassNameW(candidate, kind, 16);
    if (std::wcscmp(kind, L"#32770") != 0 || !IsWindowVisible(candidate))
        return TRUE;
    *reinterpret_cast<HWND *>(result) = candidate;
    return FALSE;
}

// The thread's message box, if one is up.
HWND findMessageBox() {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), takeMessageBox, reinterpret_cast<LPARAM>(&found));
    return found;
}

struct BoxParts {
    bool stopIcon = false;
    int buttons = 0;
};

BOOL CALLBACK seeBoxPart(HWND child, LPARAM result) {
    auto &parts = *reinterpret_cast<BoxParts *>(result);
    wchar_t kind[16] = L"";
    GetClassNameW(child, kind, 16);
    if (!IsWindowVisible(child))
        return TRUE;
    if (_wcsicmp(kind, L"Button") == 0)
        ++parts.buttons;
    if (_wcsicmp(kind, L"Static") == 0 &&
        (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
        parts.stopIcon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0)) ==
                         LoadIconW(nullptr, IDI_HAND);
    return TRUE;
}

// The box's text is the message, then the library's reason below it, line by line.
void splitText(const std::u16string &text, SeenReport &report) {
    std::vector<std::u16string> lines;
    std::u16string line;
    for (const char16_t unit : text + u"\n") {
        if (unit == u'\r')
            continue;
        if (unit != u'\n') {
            line += unit;
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    report.message = lines.front();
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (!lines[i].empty())
            report.reasonLines.push_back(lines[i]);
}

// What the user sees in a report and under it, then OK.
void CALLBACK answerReports(HWND, UINT, UINT_PTR, DWORD) {
    if (currentCase && GetTickCount() - stepStarted > stepBound)
        giveUp("did not end within " + std::to_string(stepBound / 1000) + " s");
    const HWND box = findMessageBox();
    if (!box || box == answered)
        return;
    answered = box;
    SeenReport report;
    report.title = textOf(box);
    splitText(textOf(GetDlgItem(box, 0xFFFF)), report);
    BoxParts parts;
    EnumChildWindows(box, seeBoxPart, reinterpret_cast<LPARAM>(&parts));
    report.stopIcon = parts.stopIcon;
    report.okAlone = parts.buttons == 1 && GetDlgItem(box, IDOK);
    const HWND window = findWindow();
    const HWND owner = GetWindow(box, GW_OWNER);
    report.overTheWindow = owner && owner == window && IsWindowVisible(owner);
    if (window)
        report.view = viewOf(window);
    reports.push_back(report);
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
}

// --- the user ---

// Every message waiting for the thread, handed on as the program's loop does; a WM_QUIT stays in
// the queue for runFrmTarnwick.
void pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        dispatchFrmTarnwickMessage(message);
    }
}

bool quitWaiting() {
    MSG message;
    return PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
}

// A key pressed and released where the focus is, as the keyboard posts them.
void key(UINT down, UINT up, WPARAM virtualKey, LPARAM flags = 0) {
    const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(static_cast<UINT>(virtualKey), 0)) << 16;
    PostMessageW(GetFocus(), down, virtualKey, 1 | scan | flags);
    pump();
    PostMessageW(GetFocus(), up, virtualKey,
                 1 | scan | flags | (LPARAM(1) << 30) | static_cast<LPARAM>(1u << 31));
    pump();
}
void key(WPARAM virtualKey, LPARAM flags = 0) {
    key(WM_KEYDOWN, WM_KEYUP, virtualKey, flags);
}

HWND control(HWND window, const std::string &name) {
    return GetDlgItem(window, Layout::controlId(name.c_str()));
}

void focusOn(HWND window, const std::string &name) {
    SetFocus(control(window, name));
    pump();
}

void putOnClipboard(HWND owner, const std::u16string &text) {
    const SIZE_T bytes = (text.size() + 1) * sizeof(char16_t);
    const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    std::memcpy(GlobalLock(memory), text.c_str(), bytes);
    GlobalUnlock(memory);
    OpenClipboard(owner);
    EmptyClipboard();
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
}

HWND window = nullptr;

void perform(const Step &step) {
    switch (step.action) {
    case Action::Start:
        window = startFrmTarnwick(GetModuleHandleW(nullptr), SW_SHOWNORMAL);
        break;
    case Action::Click:
        SendMessageW(control(window, step.control), BM_CLICK, 0, 0);
        break;
    case Action::Space:
        focusOn(window, step.control);
        key(VK_SPACE);
        break;
    case Action::Enter:
        focusOn(window, step.control);
        key(VK_RETURN);
        break;
    case Action::KeypadEnter:
        focusOn(window, step.control);
        key(VK_RETURN, LPARAM(1) << 24); // the extended key
        break;
    case Action::AccessKey:
        // The letter with Alt held (the context bit): the loop's TranslateMessage makes the
        // WM_SYSCHAR that the window's keyboard handling takes as the access key.
        focusOn(window, step.control);
        key(WM_SYSKEYDOWN, WM_SYSKEYUP,
            step.key >= u'a' && step.key <= u'z' ? step.key - u'a' + 'A' : step.key,
            LPARAM(1) << 29);
        break;
    case Action::Tab:
        key(VK_TAB);
        break;
    case Action::Type:
        focusOn(window, step.control);
        SendMessageW(control(window, step.control), EM_SETSEL, 0, -1);
        key(VK_DELETE, LPARAM(1) << 24);
        for (const char16_t unit : step.text) {
            PostMessageW(GetFocus(), WM_CHAR, unit, 1);
            pump();
        }
        break;
    case Action::Paste:
        putOnClipboard(window, step.text);
        focusOn(window, step.control);
        SendMessageW(control(window, step.control), EM_SETSEL, 0, -1);
        SendMessageW(control(window, step.control), WM_PASTE, 0, 0);
        break;
    case Action::CloseBox:
        SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    }
    pump();
}

void printIndented(const std::vector<std::string> &differences) {
    for (const std::string &difference : differences)
        std::printf("   %s\n", difference.c_str());
}

// Runs one case; true when it passed.
bool run(const Case &behaviour) {
    currentCase = &behaviour;
    PortDouble::reset();
    PortDouble::script() = behaviour.library.script;
    Expectations expectations(behaviour);
    window = nullptr;
    everShown = false;

    for (std::size_t i = 0; i < behaviour.steps.size(); ++i) {
        currentStep = i;
        const Step &step = behaviour.steps[i];
        for (const auto &[port, value] : step.registersNow)
            PortDouble::script().portValues[port] = value;
        const std::size_t callsBefore = PortDouble::calls().size();
        reports.clear();
        answered = nullptr;
        stepStarted = GetTickCount();

        perform(step);

        Seen seen;
        seen.calls.assign(PortDouble::calls().begin() + std::ptrdiff_t(callsBefore),
                          PortDouble::calls().end());
        seen.reports = reports;
        seen.open = window && IsWindow(window) && IsWindowVisible(window);
        seen.everShown = everShown;
        if (seen.open) {
            seen.view = viewOf(window);
            seen.focus = focusIn(window);
        }
        const std::vector<std::string> differences = expectations.check(i, seen);
        if (!differences.empty()) {
            std::printf("FAIL!  : %s\n", behaviour.name.c_str());
            printIndented(differences);
            // The next case needs a thread without this one's window.
            if (window && IsWindow(window))
                DestroyWindow(window);
            pump();
            if (quitWaiting())
                runFrmTarnwick();
            return false;
        }
    }

    // The program's end: after a failed start main ends with 1; else the window's close has
    // posted WM_QUIT with the status, which the program's loop returns.
    const std::size_t callsBefore = PortDouble::calls().size();
    int exitStatus = EXIT_FAILURE;
    std::vector<std::string> differences;
    if (window) {
        if (quitWaiting())
            exitStatus = runFrmTarnwick();
        else
            differences.push_back("after the last step: the window closed, but posted no WM_QUIT: "
                                  "the program's loop would wait on");
    } else {
        MSG message;
        while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
            ;
    }
    const std::vector<Call> after(PortDouble::calls().begin() + std::ptrdiff_t(callsBefore),
                                  PortDouble::calls().end());
    for (const std::string &difference : expectations.checkEnd(exitStatus, after))
        differences.push_back(difference);
    if (!differences.empty()) {
        std::printf("FAIL!  : %s\n", behaviour.name.c_str());
        printIndented(differences);
        return false;
    }
    std::printf("PASS   : %s\n", behaviour.name.c_str());
    return true;
}

// A crash names the case and step it happened in, rather than waiting on Wine's crash dialog.
LONG WINAPI reportCrash(EXCEPTION_POINTERS *exception) {
    char code[32];
    std::snprintf(code, sizeof code, "crashed (exception %08lX)",
                  exception->ExceptionRecord->ExceptionCode);
    giveUp(code);
}

} // namespace

int main(int argc, char *argv[]) {
    SetUnhandledExceptionFilter(reportCrash);
    // The results stand in the log in the order the cases ran, however the output is taken.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    SetWindowsHookExW(WH_CALLWNDPROC, watchShowing, nullptr, GetCurrentThreadId());
    SetTimer(nullptr, 0, 10, answerReports);

    int passed = 0, failed = 0;
    for (const Case &behaviour : cases()) {
        if (behaviour.beside != besideDouble || (argc > 1 && behaviour.name != argv[1]))
            continue;
        ++(run(behaviour) ? passed : failed);
    }
    std::printf("Totals: %d passed, %d failed\n", passed, failed);
    return failed == 0 && passed > 0 ? 0 : 1;
}
