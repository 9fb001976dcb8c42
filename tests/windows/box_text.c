/* Prints the text of the shown message box titled TITLE as Windows copies it to the clipboard
   on Ctrl+C: the title, the text and the buttons, between rules, in UTF-8. Wine's message box
   copies nothing, so the tests read it this way, as a user reads it on the screen.
   Usage: box_text TITLE    (status 1 while no such box is shown) */
#include <stdio.h>
#include <string.h>
#include <windows.h>

static const char rule[] = "---------------------------\n";

static void print(const wchar_t *text) {
    char utf8[8192];
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
    if (length > 1)
        fwrite(utf8, 1, (size_t)length - 1, stdout);
}

/* The box's text, then its buttons, as they are shown. */
static wchar_t text[4096];
static wchar_t buttons[256];

static BOOL CALLBACK addControl(HWND control, LPARAM unused) {
    (void)unused;
    wchar_t className[16], caption[4096];
    if (!IsWindowVisible(control) || !GetClassNameW(control, className, 16))
        return TRUE;
    GetWindowTextW(control, caption, 4096);
    if (_wcsicmp(className, L"Static") == 0 && caption[0])
        wcsncat(text, caption, 4095 - wcslen(text));
    else if (_wcsicmp(className, L"Button") == 0) {
        wcsncat(buttons, caption, 255 - wcslen(buttons));
        wcsncat(buttons, L"   ", 255 - wcslen(buttons));
    }
    return TRUE;
}

int wmain(int argc, wchar_t **argv) {
    if (argc != 2) {
        fputs("usage: box_text TITLE\n", stderr);
        return 2;
    }
    const HWND box = FindWindowW(L"#32770", argv[1]);
    if (!box || !IsWindowVisible(box))
        return 1;
    EnumChildWindows(box, addControl, 0);
    fputs(rule, stdout);
    print(argv[1]);
    fputs("\n", stdout);
    fputs(rule, stdout);
    print(text);
    fputs("\n", stdout);
    fputs(rule, stdout);
    print(buttons);
    fputs("\n", stdout);
    fputs(rule, stdout);
    return 0;
}
