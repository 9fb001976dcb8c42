// Prints where end_to_end.sh clicks each control of the window: its name and the centre of its
// place inside the client area, in pixels, one control a line. Built for the machine that runs
// the test, from the window's own layout table, so that no script reads the header's text.
#include "layout.h"

#include <cstdio>

int main() {
    using namespace Layout;
    for (const Placement *place : allPlacements)
        std::printf("%s %d %d\n", place->name, (place->left + place->width / 2) / twipsPerPixel,
                    (place->top + place->height / 2) / twipsPerPixel);
    return 0;
}
