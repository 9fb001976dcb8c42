// The floor for start-up on Windows: the least a Win32 program does to show a window of
// Tarnwick's kind. One fixed-size window with the same 25 plain controls at the same places
// (16 check boxes, 4 edits, 2 statics, 3 buttons, from layout.h), of the same version (built as
// tarnwick.exe is, with its manifest), and nothing else: no font, icon, port library, focus,
// keyboard handling or reply to any control.
#include "layout.h"

#include <windows.h>

#include <commctrl.h>

#include <cstring>
#include <iterator>

using namespace Layout;

namespace {

bool startsWith(const char *text, const char *prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    // The manifest's controls of version 6, which Windows XP gives only to a program that has
    // called into them.
    InitCommonControls();
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"FloorWindow";
    if (!RegisterClassW(&windowClass))
        return 1;

    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    constexpr DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    RECT frame = {0, 0, pixelsAt(clientWidth, dpi), pixelsAt(clientHeight, dpi)};
    AdjustWindowRect(&frame, style, FALSE);
    const HWND window = CreateWindowW(
        L"FloorWindow", L"floor_window", style, CW_USEDEFAULT, CW_USEDEFAULT,
        frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
    if (!window)
        return 1;

    for (const Placement *place : allPlacements) {
        const wchar_t *className = L"BUTTON";
        DWORD kind = BS_PUSHBUTTON;
        DWORD extendedStyle = 0;
        if (startsWith(place->name, "Check")) {
            kind = BS_AUTOCHECKBOX;
        } else if (startsWith(place->name, "Txt")) {
            className = L"EDIT";
            kind = ES_AUTOHSCROLL;
            extendedStyle = WS_EX_CLIENTEDGE;
        } else if (startsWith(place->name, "Label")) {
            className = L"STATIC";
            kind = SS_LEFT;
        }
        // The layout's texts are short and ASCII.
        wchar_t text[64] = {};
        for (std::size_t i = 0; place->text[i] && i + 1 < std::size(text); ++i)
            text[i] = static_cast<wchar_t>(place->text[i]);
        const PixelRect at = pixelRect(*place, dpi);
        CreateWindowExW(extendedStyle, className, text, WS_CHILD | WS_VISIBLE | kind, at.left,
                        at.top, at.width, at.height, window, nullptr, instance, nullptr);
    }
    ShowWindow(window, show);
    UpdateWindow(window);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
