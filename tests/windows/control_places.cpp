// Prints where each control of the window stands: its name and its rectangle inside the client
// area in pixels (left, top, width, height), each edge rounded on its own as the window rounds
// it, one control a line. Built for the machine that runs the Windows tests, from the window's
// own layout table, so that no script reads the header's text: they click and measure there.
#include "layout.h"

#include <cmath>
#include <cstdio>

int main() {
    using namespace Layout;
    const auto pixels = [](int twips) {
        return static_cast<int>(std::lround(static_cast<double>(twips) / twipsPerPixel));
    };
    for (const Placement *place : allPlacements) {
        const int left = pixels(place->left), top = pixels(place->top);
        std::printf("%s %d %d %d %d\n", place->name, left, top,
                    pixels(place->left + place->width) - left,
                    pixels(place->top + place->height) - top);
    }
    return 0;
}
