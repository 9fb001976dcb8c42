// The window, started as the program starts it, whose colour scheme the user changes while it is
// open: once it has been shown and painted, the colours given are set as the Control Panel sets
// them (SetSysColors, which tells every window with WM_SYSCOLORCHANGE), and the window runs on
// until it is closed. Each pair names a colour as HKCU\Control Panel\Colors does, "R G B".
// Wine keeps a process's colours to itself, so the change is made from inside.
//   colour_change NAME "R G B" [NAME "R G B"]...
#include "frm_tarnwick.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

namespace {

struct SchemeColour {
    const wchar_t *name;
    int element;
};
constexpr SchemeColour schemeColours[] = {
    {L"ButtonFace", COLOR_BTNFACE},
    {L"ButtonText", COLOR_BTNTEXT},
    {L"Window", COLOR_WINDOW},
    {L"WindowText", COLOR_WINDOWTEXT},
    {L"GrayText", COLOR_GRAYTEXT},
    {L"Hilight", COLOR_HIGHLIGHT},
    {L"HilightText", COLOR_HIGHLIGHTTEXT},
};

} // namespace

int wmain(int argc, wchar_t **argv) {
    std::vector<int> elements;
    std::vector<COLORREF> values;
    for (int i = 1; i + 1 < argc; i += 2) {
        int element = -1;
        for (const SchemeColour &colour : schemeColours)
            if (std::wcscmp(argv[i], colour.name) == 0)
                element = colour.element;
        unsigned red = 0, green = 0, blue = 0;
        if (element < 0 || std::swscanf(argv[i + 1], L"%u %u %u", &red, &green, &blue) != 3) {
            std::fprintf(stderr, "colour_change: cannot set %ls to %ls\n", argv[i], argv[i + 1]);
            return 2;
        }
        elements.push_back(element);
        values.push_back(RGB(red, green, blue));
    }
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: colour_change NAME \"R G B\" [NAME \"R G B\"]...\n");
        return 2;
    }
    if (!startFrmTarnwick(GetModuleHandleW(nullptr), SW_SHOWNORMAL))
        return EXIT_FAILURE;
    if (!SetSysColors(static_cast<int>(elements.size()), elements.data(), values.data())) {
        std::fprintf(stderr, "colour_change: SetSysColors failed, error %lu\n", GetLastError());
        return EXIT_FAILURE;
    }
    std::printf("colours changed\n");
    std::fflush(stdout);
    return runFrmTarnwick();
}
