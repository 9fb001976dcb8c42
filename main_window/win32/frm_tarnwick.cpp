#include "frm_tarnwick.h"

#include "commands.h"
#include "failure_report.h"
#include "hex_text.h"
#include "label_colour.h"
#include "layout.h"
#include "port_io.h"
#include "utf16.h"

#include <commctrl.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <optional>
#include <string>

using namespace Layout;

namespace {

constexpr wchar_t windowClassName[] = L"FrmTarnwick";
// The icon group in the program's resources (frm_tarnwick.rc).
constexpr wchar_t iconName[] = L"TARNWICK";

// A fixed single border with the close box, and neither a minimize nor a maximize box.
constexpr DWORD windowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;

constexpr int addressLength = 4;
constexpr int valueLength = 2;

// The dialog font of Windows XP to 11, "MS Shell Dlg 2", which is Tahoma there, at 8 points.
// The window was drawn for MS Sans Serif, which is narrower: where a caption would not fit its
// control in Tahoma at 8 points, as the two labels do not at 96 DPI, the face is taken at the
// largest pixel size below that at which every caption fits. (Segoe UI at 9 points, the message
// font of Vista and later, is wider still.)
constexpr wchar_t fontFace[] = L"MS Shell Dlg 2";
constexpr int fontPoints = 8;
constexpr int smallestFontPoints = 7;

// The dots per inch of the screen, which a program that the manifest declares DPI-aware is
// told as they are (the system's setting: 96, 120, 144, 192...).
int systemDpi() {
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

bool startsWith(const char *text, const char *prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool isStatusBox(const Placement &place) {
    return &place >= statusBoxPlaces && &place < statusBoxPlaces + 8;
}

// Each control of the layout as Windows' own: the kind its name begins with.
struct ControlKind {
    const wchar_t *className;
    DWORD style;
    DWORD extendedStyle;
};
ControlKind kindOf(const Placement &place) {
    // Some neighbours overlap by 12 twips, a row of pixels: none paints over another.
    constexpr DWORD common = WS_CHILD | WS_GROUP | WS_CLIPSIBLINGS;
    if (startsWith(place.name, "Check")) {
        // The caption on the left, the box on the right; the status boxes only show the bits.
        const DWORD state = isStatusBox(place) ? WS_DISABLED : 0;
        return {L"BUTTON", common | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX | BS_LEFTTEXT | state,
                0};
    }
    if (startsWith(place.name, "Txt")) {
        const DWORD alignment = startsWith(place.name, "TxtPortByte") ? ES_CENTER : ES_LEFT;
        return {L"EDIT", common | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | alignment,
                WS_EX_CLIENTEDGE};
    }
    if (startsWith(place.name, "Label"))
        return {L"STATIC", common | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0};
    // BtnQuit is hidden and disabled: Alt+Q does nothing.
    const DWORD state = &place == &btnQuitPlace ? WS_DISABLED : WS_VISIBLE;
    return {L"BUTTON", common | WS_TABSTOP | BS_PUSHBUTTON | state, 0};
}

std::wstring fromUtf16(const std::u16string &text) {
    return std::wstring(text.begin(), text.end());
}

std::u16string textOf(HWND control) {
    const int length = GetWindowTextLengthW(control);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(control, &text[0], length + 1);
    return std::u16string(text.begin(), text.begin() + copied);
}

std::uint16_t hexOf(HWND box) {
    return HexToNumber(textOf(box));
}

bool isChecked(HWND box) {
    return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// The room a control gives its caption, in pixels: a check box's width less its box and the gap
// before it (as large as any Windows draws them: 13 pixels at 96 DPI, and half a digit), a
// button's less its frame and margins, a label's all of it. Text boxes hold no caption.
int captionRoom(const Placement &place, int dpi, HDC dc) {
    const PixelRect at = pixelRect(place, dpi);
    if (startsWith(place.name, "Check")) {
        int digit = 0;
        GetCharWidthW(dc, L'0', L'0', &digit);
        return at.width - MulDiv(13, dpi, 96) - digit / 2;
    }
    if (startsWith(place.name, "Btn"))
        return at.width - 2 * MulDiv(4, dpi, 96);
    return at.width;
}

bool captionsFit(HFONT font, int dpi) {
    const HDC screen = GetDC(nullptr);
    const HGDIOBJ before = SelectObject(screen, font);
    TEXTMETRICW metrics = {};
    GetTextMetricsW(screen, &metrics);
    bool fit = true;
    for (const Placement *place : allPlacements) {
        if (startsWith(place->name, "Txt"))
            continue;
        RECT extent = {0, 0, 0, 0};
        const UINT prefix = startsWith(place->name, "Label") ? DT_NOPREFIX : 0;
        DrawTextW(screen, fromUtf8(place->text).c_str(), -1, &extent,
                  DT_CALCRECT | DT_SINGLELINE | prefix);
        fit = fit && extent.right <= captionRoom(*place, dpi, screen) &&
              metrics.tmHeight <= pixelRect(*place, dpi).height;
    }
    SelectObject(screen, before);
    ReleaseDC(nullptr, screen);
    return fit;
}

HFONT captionFont(int dpi) {
    const int smallest = MulDiv(smallestFontPoints, dpi, 72);
    for (int height = MulDiv(fontPoints, dpi, 72);; --height) {
        const HFONT font = CreateFontW(-height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                       DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, fontFace);
        if (!font || height <= smallest || captionsFit(font, dpi))
            return font;
        DeleteObject(font);
    }
}

// A message box that waits for its OK goes, as if answered.
BOOL CALLBACK endReport(HWND window, LPARAM) {
    wchar_t className[8] = {};
    if (GetClassNameW(window, className, 8) && std::wcscmp(className, L"#32770") == 0)
        EndDialog(window, IDOK);
    return TRUE;
}

class FrmTarnwick {
public:
    explicit FrmTarnwick(HWND window)
        : m_window(window) {}
    FrmTarnwick(const FrmTarnwick &) = delete;
    FrmTarnwick &operator=(const FrmTarnwick &) = delete;

    // Keeps the window's state while one of its messages is handled. A command whose report is
    // answered by the end of the session, which closes the window, comes back to a window that
    // is gone, but to its own state: that goes once the outermost message has been handled.
    class Handling {
    public:
        explicit Handling(FrmTarnwick &form)
            : m_form(form) {
            ++m_form.m_handling;
        }
        ~Handling() {
            if (--m_form.m_handling == 0 && !m_form.m_window)
                delete &m_form;
        }
        Handling(const Handling &) = delete;
        Handling &operator=(const Handling &) = delete;

    private:
        FrmTarnwick &m_form;
    };

    bool onCreate();
    void load();
    void onCommand(int id, int code, HWND control);
    LRESULT onCtlColorStatic(HDC dc, HWND control);
    void onActivate(int state);
    void onSetFocus();
    void onSysColorChange();
    void onEndSession(bool ending);
    void onNcDestroy();
    void close();

    // The load step has left the window open.
    bool isOpen() const { return m_window && !m_ending; }

private:
    void ReadPorts();
    void WriteDataPort();
    // reason: what the library said about the failure, shown below the message; may be empty.
    void ReportAndClose(const char *message, const std::string &reason);
    void closePortAccess();
    HWND control(const Placement &place) const {
        return GetDlgItem(m_window, controlId(place.name));
    }

    HWND m_window;
    std::array<HWND, 8> dataBoxes{};   // Check1-Check8: D0-D7
    std::array<HWND, 8> statusBoxes{}; // Check9-Check16: status bits 0-7
    HWND TxtPortAddr = nullptr;
    HWND TxtPortAddr1 = nullptr;
    HWND Label1 = nullptr;
    HWND TxtPortByte = nullptr;
    HWND TxtPortByte1 = nullptr;
    HWND Label2 = nullptr;
    HWND BtnQuit = nullptr;
    HWND BtnGet = nullptr;
    HWND BtnSet = nullptr;
    HFONT m_font = nullptr;
    HWND m_focus = nullptr; // the control that has the focus when the window is active

    int m_handling = 0;
    bool m_loading = false;
    bool m_portAccessOpen = false;
    // Closing, or a failure is being reported before the close: a command the user queued before
    // (a key still in the queue, which the report's box hands on) touches nothing any more.
    bool m_ending = false;
    bool m_failed = false;
};

bool FrmTarnwick::onCreate() {
    const int dpi = systemDpi();
    m_font = captionFont(dpi);
    const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(m_window, GWLP_HINSTANCE));
    // Windows takes the order in which the controls are made as the order of the Tab key.
    for (const Placement *place : keyboardOrder) {
        const ControlKind kind = kindOf(*place);
        const PixelRect at = pixelRect(*place, dpi);
        const HWND made =
            CreateWindowExW(kind.extendedStyle, kind.className, fromUtf8(place->text).c_str(),
                            kind.style, at.left, at.top, at.width, at.height, m_window,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(controlId(place->name))),
                            instance, nullptr);
        if (!made)
            return false;
        SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
    }
    // Label1 overlaps the value boxes below it by 12 twips: it stands behind them, as the window
    // was drawn, and paints none of their frame. (Labels take no focus, so their place among the
    // controls leaves the Tab key's order as it is.)
    SetWindowPos(control(label1Place), HWND_BOTTOM, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    for (int bit = 0; bit < 8; ++bit) {
        dataBoxes[bit] = control(dataBoxPlaces[bit]);
        statusBoxes[bit] = control(statusBoxPlaces[bit]);
    }
    TxtPortAddr = control(txtPortAddrPlace);
    TxtPortAddr1 = control(txtPortAddr1Place);
    Label1 = control(label1Place);
    TxtPortByte = control(txtPortBytePlace);
    TxtPortByte1 = control(txtPortByte1Place);
    Label2 = control(label2Place);
    BtnQuit = control(btnQuitPlace);
    BtnGet = control(btnGetPlace);
    BtnSet = control(btnSetPlace);
    // What the user types or pastes; the program's own texts are never longer.
    for (HWND address : {TxtPortAddr, TxtPortAddr1})
        SendMessageW(address, EM_LIMITTEXT, addressLength, 0);
    for (HWND value : {TxtPortByte, TxtPortByte1})
        SendMessageW(value, EM_LIMITTEXT, valueLength, 0);
    m_focus = TxtPortAddr;

    RECT frame = {0, 0, pixelsAt(clientWidth, dpi), pixelsAt(clientHeight, dpi)};
    AdjustWindowRectEx(&frame, windowStyle, FALSE, 0);
    SetWindowPos(m_window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

void FrmTarnwick::load() {
    m_loading = true;
    // From here on the library must be stopped on close, even if it fails to start.
    m_portAccessOpen = true;
    if (!startPortAccess()) {
        ReportAndClose(initializeFailedMessage, libraryReason());
    } else {
        // The first parallel port of the library that serves the ports, which need not be the
        // machine's; the boxes keep 378 and 379 when it does not say.
        if (const std::optional<std::uint16_t> base = firstParallelPort()) {
            SetWindowTextW(TxtPortAddr, fromUtf16(PortToHex(*base)).c_str());
            SetWindowTextW(TxtPortAddr1,
                           fromUtf16(PortToHex(static_cast<std::uint16_t>(*base + 1))).c_str());
        }
        ReadPorts();
    }
    m_loading = false;
}

void FrmTarnwick::onCommand(int id, int code, HWND from) {
    // Enter, as Windows' keyboard handling of a window of controls sends it: there is no default
    // button, and only the data port's address box reads on it.
    if (id == IDOK && !from) {
        if (GetFocus() == TxtPortAddr)
            ReadPorts();
        return;
    }
    if (code != BN_CLICKED || !from)
        return;
    if (from == BtnGet)
        ReadPorts();
    else if (from == BtnSet)
        WriteDataPort();
    else if (from == BtnQuit)
        close();
    else
        for (HWND box : dataBoxes)
            if (from == box)
                WriteDataPort();
}

void FrmTarnwick::ReadPorts() {
    if (m_ending)
        return;
    const RegisterRead read = readRegisters(hexOf(TxtPortAddr), hexOf(TxtPortAddr1));
    if (!read.ok) {
        ReportAndClose(readFailedMessage, read.reason);
        return;
    }
    SetWindowTextW(TxtPortByte, fromUtf16(NumberToHex(read.data)).c_str());
    SetWindowTextW(TxtPortByte1, fromUtf16(NumberToHex(read.status)).c_str());
    for (int bit = 0; bit < 8; ++bit)
        SendMessageW(statusBoxes[bit], BM_SETCHECK,
                     (read.status & (1u << bit)) ? BST_CHECKED : BST_UNCHECKED, 0);
}

void FrmTarnwick::WriteDataPort() {
    if (m_ending)
        return;
    std::array<bool, 8> boxes{};
    for (int bit = 0; bit < 8; ++bit)
        boxes[bit] = isChecked(dataBoxes[bit]);
    SetWindowTextW(TxtPortByte, fromUtf16(NumberToHex(composeDataByte(boxes))).c_str());

    // What is written is what the value box now shows.
    std::string reason;
    if (!writeDataByte(hexOf(TxtPortAddr), static_cast<std::uint8_t>(hexOf(TxtPortByte)), reason))
        ReportAndClose(writeFailedMessage, reason);
}

void FrmTarnwick::ReportAndClose(const char *message, const std::string &reason) {
    m_failed = true;
    m_ending = true;
    // A window not yet shown (the load step) cannot own the box: it would stand without a
    // button on the taskbar.
    reportFailure(IsWindowVisible(m_window) ? m_window : nullptr, message, reason);
    close();
}

void FrmTarnwick::close() {
    m_ending = true;
    closePortAccess();
    if (m_window)
        DestroyWindow(m_window);
}

void FrmTarnwick::closePortAccess() {
    if (!m_portAccessOpen)
        return;
    m_portAccessOpen = false;
    stopPortAccess();
}

// The labels' text is black, as the window was drawn, wherever black reads on the window's
// background; else it keeps the scheme's text colour, which the user chose to read.
LRESULT FrmTarnwick::onCtlColorStatic(HDC dc, HWND from) {
    const LRESULT background = DefWindowProcW(
        m_window, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(from));
    if (from == Label1 || from == Label2) {
        const COLORREF face = GetSysColor(COLOR_BTNFACE);
        if (blackReadsOn(GetRValue(face), GetGValue(face), GetBValue(face)))
            SetTextColor(dc, RGB(0, 0, 0));
    }
    return background;
}

// The focus goes back where it was when the user comes back to the window.
void FrmTarnwick::onActivate(int state) {
    if (state == WA_INACTIVE) {
        const HWND focus = GetFocus();
        if (focus && IsChild(m_window, focus))
            m_focus = focus;
    } else if (m_focus) {
        SetFocus(m_focus);
    }
}

void FrmTarnwick::onSetFocus() {
    if (m_focus)
        SetFocus(m_focus);
}

// The user changed the colour scheme, or high contrast, while the window is open: the controls
// draw with the system's colours, which they take again, as the window does.
void FrmTarnwick::onSysColorChange() {
    for (HWND child = GetWindow(m_window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        SendMessageW(child, WM_SYSCOLORCHANGE, 0, 0);
    RedrawWindow(m_window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

// Once WM_ENDSESSION has been answered, Windows may end the process at any moment: the close
// step runs before, and a report that waits for its OK goes with the window.
void FrmTarnwick::onEndSession(bool ending) {
    if (!ending)
        return;
    EnumThreadWindows(GetCurrentThreadId(), endReport, 0);
    close();
}

void FrmTarnwick::onNcDestroy() {
    closePortAccess();
    m_window = nullptr;
    if (m_font)
        DeleteObject(m_font);
    m_font = nullptr;
    // The start reports a failed load itself, and no loop is running for a quit.
    if (!m_loading)
        PostQuitMessage(m_failed ? EXIT_FAILURE : EXIT_SUCCESS);
}

FrmTarnwick *formOf(HWND window) {
    return reinterpret_cast<FrmTarnwick *>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(new FrmTarnwick(window)));
    FrmTarnwick *form = formOf(window);
    if (!form)
        return DefWindowProcW(window, message, wParam, lParam);
    const FrmTarnwick::Handling handling(*form);
    switch (message) {
    case WM_CREATE:
        return form->onCreate() ? 0 : -1;
    case WM_COMMAND:
        form->onCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_CTLCOLORSTATIC:
        return form->onCtlColorStatic(reinterpret_cast<HDC>(wParam),
                                      reinterpret_cast<HWND>(lParam));
    case WM_ACTIVATE:
        form->onActivate(LOWORD(wParam));
        return 0;
    case WM_SETFOCUS:
        form->onSetFocus();
        return 0;
    case WM_SYSCOLORCHANGE:
        form->onSysColorChange();
        return 0;
    case WM_CLOSE:
        form->close();
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        form->onEndSession(wParam != FALSE);
        return 0;
    case WM_NCDESTROY:
        form->onNcDestroy();
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool registerWindowClass(HINSTANCE instance) {
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    if (GetClassInfoExW(instance, windowClassName, &windowClass))
        return true;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    // At the sizes the system shows a window's icons at its DPI; shared, so the system keeps them.
    windowClass.hIcon =
        static_cast<HICON>(LoadImageW(instance, iconName, IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                      GetSystemMetrics(SM_CYICON), LR_SHARED));
    windowClass.hIconSm =
        static_cast<HICON>(LoadImageW(instance, iconName, IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                      GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The system's brush for its colour, which follows the scheme.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = windowClassName;
    return RegisterClassExW(&windowClass) != 0;
}

} // namespace

HWND startFrmTarnwick(HINSTANCE instance, int show) {
    // The manifest asks for the common controls of version 6, which Windows XP loads only
    // once the program has called into them.
    InitCommonControls();
    PortIo::setLoadFailureHandler(reportLoadFailure);
    if (!registerWindowClass(instance))
        return nullptr;
    const HWND window =
        CreateWindowExW(0, windowClassName, L"Ossary", windowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (!window)
        return nullptr;
    bool open = false;
    {
        FrmTarnwick &form = *formOf(window);
        const FrmTarnwick::Handling handling(form);
        form.load();
        open = form.isOpen();
    }
    if (!open)
        return nullptr;
    ShowWindow(window, show);
    UpdateWindow(window);
    return window;
}

void dispatchFrmTarnwickMessage(MSG &message) {
    const HWND top = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    wchar_t className[std::size(windowClassName)] = {};
    if (top && GetClassNameW(top, className, static_cast<int>(std::size(className))) &&
        std::wcscmp(className, windowClassName) == 0 && IsDialogMessageW(top, &message))
        return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

int runFrmTarnwick() {
    MSG message;
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0)
            return static_cast<int>(message.wParam);
        if (got == -1)
            return EXIT_FAILURE;
        dispatchFrmTarnwickMessage(message);
    }
}
