// No caption of the real window is cut at the system's DPI: the window is started as the
// program starts it, beside the test double, and each caption's text extent, measured in its
// control's own font, must fit the room its control gives it, as Wine's controls draw them: a
// check box's width less its box (12 pixels at 96 DPI, scaled, and one) and the gap of half a
// digit; a button's less its two-pixel frame on each side; a label's whole width; and the widest
// hexadecimal digits a text box holds, its formatting rectangle. The client area must be 2652 by
// 4212 twips at that DPI.
//   caption_room DPI    (the DPI the prefix is set to: the test fails at any other)
#include "frm_tarnwick.h"
#include "layout.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Layout;

namespace {

bool startsWith(const char *text, const char *prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

std::wstring textOf(HWND control) {
    wchar_t text[256] = {};
    GetWindowTextW(control, text, 256);
    return text;
}

// The room the control gives a line of text, in pixels.
int roomOf(HWND control, const Placement &place, int dpi, HDC dc) {
    RECT client = {};
    GetClientRect(control, &client);
    if (startsWith(place.name, "Check")) {
        int digit = 0;
        GetCharWidthW(dc, L'0', L'0', &digit);
        return client.right - (12 * dpi / 96 + 1) - digit / 2;
    }
    if (startsWith(place.name, "Btn"))
        return client.right - 2 * 2;
    if (startsWith(place.name, "Txt")) {
        RECT formatting = {};
        SendMessageW(control, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&formatting));
        return formatting.right - formatting.left;
    }
    return client.right;
}

// What a text box may hold at its widest: as many of the widest hexadecimal digit as its limit.
std::wstring widestText(HWND box, HDC dc) {
    const int limit = static_cast<int>(SendMessageW(box, EM_GETLIMITTEXT, 0, 0));
    wchar_t widest = L'0';
    int widestWidth = 0;
    for (const wchar_t digit : std::wstring(L"0123456789ABCDEFabcdef")) {
        SIZE size = {};
        GetTextExtentPoint32W(dc, &digit, 1, &size);
        if (size.cx > widestWidth)
            widest = digit, widestWidth = size.cx;
    }
    return std::wstring(static_cast<std::size_t>(limit), widest);
}

} // namespace

int main(int argc, char *argv[]) {
    const int expectedDpi = argc == 2 ? std::atoi(argv[1]) : 0;
    if (expectedDpi <= 0) {
        std::fprintf(stderr, "usage: caption_room DPI\n");
        return 2;
    }
    const HWND window = startFrmTarnwick(GetModuleHandleW(nullptr), SW_SHOWNORMAL);
    if (!window) {
        std::printf("FAILED: the window did not start\n");
        return 1;
    }
    const HDC dc = GetDC(window);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    int failures = 0;
    if (dpi != expectedDpi) {
        std::printf("FAILED: the system's DPI is %d, not %d\n", dpi, expectedDpi);
        ++failures;
    }
    RECT client = {};
    GetClientRect(window, &client);
    const int width = pixelsAt(clientWidth, dpi), height = pixelsAt(clientHeight, dpi);
    std::printf("%s client area %ldx%ld pixels, %dx%d wanted (2652x4212 twips at %d DPI)\n",
                client.right == width && client.bottom == height ? "ok:" : "FAILED:", client.right,
                client.bottom, width, height, dpi);
    failures += client.right != width || client.bottom != height;

    for (const Placement *place : allPlacements) {
        const HWND control = GetDlgItem(window, controlId(place->name));
        if (!control) {
            std::printf("FAILED: no control %s\n", place->name);
            ++failures;
            continue;
        }
        const HGDIOBJ before =
            SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
        wchar_t face[LF_FACESIZE] = {};
        GetTextFaceW(dc, LF_FACESIZE, face);
        TEXTMETRICW metrics = {};
        GetTextMetricsW(dc, &metrics);
        const bool textBox = startsWith(place->name, "Txt");
        const std::wstring text = textBox ? widestText(control, dc) : textOf(control);
        RECT extent = {0, 0, 0, 0};
        const UINT prefix = startsWith(place->name, "Label") ? DT_NOPREFIX : 0;
        DrawTextW(dc, text.c_str(), -1, &extent, DT_CALCRECT | DT_SINGLELINE | prefix);
        const int room = roomOf(control, *place, dpi, dc);
        RECT controlRect = {};
        GetClientRect(control, &controlRect);
        const bool fits = extent.right <= room && extent.bottom <= controlRect.bottom;
        std::printf("%s %s \"%ls\" in %ls %ld px high: %ld of %d pixels wide, %ld of %ld high\n",
                    fits ? "ok:" : "FAILED:", place->name, text.c_str(), face, metrics.tmHeight,
                    extent.right, room, extent.bottom, controlRect.bottom);
        failures += !fits;
        SelectObject(dc, before);
    }
    ReleaseDC(window, dc);

    SendMessageW(window, WM_CLOSE, 0, 0);
    const int status = runFrmTarnwick();
    if (status != 0) {
        std::printf("FAILED: the window closed with status %d\n", status);
        ++failures;
    }
    std::printf("captions: %s at %d DPI\n", failures ? "some do not fit" : "every one fits", dpi);
    return failures ? EXIT_FAILURE : EXIT_SUCCESS;
}
