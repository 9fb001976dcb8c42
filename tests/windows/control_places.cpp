// Prints where each control of the window stands at a DPI: its name and its rectangle inside
// the client area in pixels (left, top, width, height), one control a line, as the window
// places it (Layout::pixelRect). Built for the machine that runs the Windows tests, from the
// window's own layout table, so that no script reads the header's text: they click and measure
// there.
//   control_places [DPI]    (96 when none is given)
#include "layout.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[]) {
    const int dpi = argc > 1 ? std::atoi(argv[1]) : 96;
    if (argc > 2 || dpi <= 0) {
        std::fprintf(stderr, "usage: control_places [DPI]\n");
        return EXIT_FAILURE;
    }
    for (const Layout::Placement *place : Layout::allPlacements) {
        const Layout::PixelRect at = Layout::pixelRect(*place, dpi);
        std::printf("%s %d %d %d %d\n", place->name, at.left, at.top, at.width, at.height);
    }
    return EXIT_SUCCESS;
}
