// The window's layout: where each control stands, in twips (1/1440 inch) inside the client area,
// as the window was drawn. The one table of its geometry; the window turns it into pixels.
#pragma once

namespace Layout {

struct Placement {
    const char *name;
    const char *text;
    int left, top, width, height;
};

inline constexpr int clientWidth = 2652;
inline constexpr int clientHeight = 4212;

inline constexpr Placement dataBoxPlaces[8] = {
    {"Check1", "P02: D0", 120, 120, 852, 252},  {"Check2", "P03: D1", 120, 360, 852, 252},
    {"Check3", "P04: D2", 120, 600, 852, 252},  {"Check4", "P05: D3", 120, 840, 852, 252},
    {"Check5", "P06: D4", 120, 1080, 852, 252}, {"Check6", "P07: D5", 120, 1320, 852, 252},
    {"Check7", "P08: D6", 120, 1560, 852, 252}, {"Check8", "P09: D7", 120, 1800, 852, 252},
};
inline constexpr Placement statusBoxPlaces[8] = {
    {"Check9", "NC", 1200, 120, 1092, 252},     {"Check10", "NC", 1200, 360, 1092, 252},
    {"Check11", "IRQ", 1200, 600, 1092, 252},   {"Check12", "ERROR", 1200, 840, 1092, 252},
    {"Check13", "SLCT", 1200, 1080, 1092, 252}, {"Check14", "POUT", 1200, 1320, 1092, 252},
    {"Check15", "ACK", 1200, 1560, 1092, 252},  {"Check16", "BUSY", 1200, 1800, 1092, 252},
};
inline constexpr Placement txtPortAddrPlace = {"TxtPortAddr", "378", 240, 2160, 600, 288};
inline constexpr Placement txtPortAddr1Place = {"TxtPortAddr1", "379", 1680, 2160, 600, 288};
inline constexpr Placement label1Place = {
    "Label1", "Please enter port address (hex):", 0, 2520, 2292, 252};
inline constexpr Placement txtPortBytePlace = {"TxtPortByte", "", 240, 2760, 612, 288};
inline constexpr Placement txtPortByte1Place = {"TxtPortByte1", "", 1680, 2760, 612, 288};
inline constexpr Placement label2Place = {"Label2", "Value (hex):", 0, 3120, 852, 252};
inline constexpr Placement btnQuitPlace = {"BtnQuit", "&Quit", 1440, 3120, 972, 372};
inline constexpr Placement btnGetPlace = {"BtnGet", "&Read", 240, 3480, 852, 372};
inline constexpr Placement btnSetPlace = {"BtnSet", "&Write", 1440, 3480, 972, 372};

// Every control, for code that walks them all.
inline constexpr const Placement *allPlacements[] = {
    &dataBoxPlaces[0],   &dataBoxPlaces[1],   &dataBoxPlaces[2],   &dataBoxPlaces[3],
    &dataBoxPlaces[4],   &dataBoxPlaces[5],   &dataBoxPlaces[6],   &dataBoxPlaces[7],
    &statusBoxPlaces[0], &statusBoxPlaces[1], &statusBoxPlaces[2], &statusBoxPlaces[3],
    &statusBoxPlaces[4], &statusBoxPlaces[5], &statusBoxPlaces[6], &statusBoxPlaces[7],
    &txtPortAddrPlace,   &txtPortAddr1Place,  &label1Place,        &txtPortBytePlace,
    &txtPortByte1Place,  &label2Place,        &btnQuitPlace,       &btnGetPlace,
    &btnSetPlace,
};

// The keyboard order, first to last: the order a window creates its controls in, which Windows
// takes as the order of the Tab key. Labels and disabled or hidden controls take no focus.
inline constexpr const Placement *keyboardOrder[] = {
    &txtPortAddrPlace,   &btnGetPlace,        &label1Place,        &label2Place,
    &btnSetPlace,        &btnQuitPlace,       &txtPortBytePlace,   &dataBoxPlaces[0],
    &dataBoxPlaces[1],   &dataBoxPlaces[2],   &dataBoxPlaces[3],   &dataBoxPlaces[4],
    &dataBoxPlaces[5],   &dataBoxPlaces[6],   &dataBoxPlaces[7],   &statusBoxPlaces[0],
    &statusBoxPlaces[1], &statusBoxPlaces[2], &statusBoxPlaces[3], &statusBoxPlaces[4],
    &statusBoxPlaces[5], &statusBoxPlaces[6], &statusBoxPlaces[7], &txtPortAddr1Place,
    &txtPortByte1Place,
};
static_assert(sizeof keyboardOrder == sizeof allPlacements,
              "every control has its place in the keyboard order");

// The control's number among allPlacements, from 100 up: Windows' own window gives it to the
// control as its ID, by which the tests find it. 0 for a name that is no control.
constexpr int controlId(const char *name) {
    for (int i = 0; i < static_cast<int>(sizeof allPlacements / sizeof allPlacements[0]); ++i) {
        const char *a = allPlacements[i]->name;
        const char *b = name;
        while (*a && *a == *b)
            ++a, ++b;
        if (*a == *b)
            return 100 + i;
    }
    return 0;
}

// 15 twips make one logical pixel at 96 dots per inch.
inline constexpr int twipsPerPixel = 15;

// A length in twips as pixels at dpi dots per inch, rounded to the nearest as Windows' MulDiv
// rounds.
constexpr int pixelsAt(int twips, int dpi) {
    return (twips * dpi + 720) / 1440;
}

// A control's rectangle in pixels at dpi. Each edge is rounded on its own, so that controls that
// touch in twips touch in pixels too.
struct PixelRect {
    int left, top, width, height;
};
constexpr PixelRect pixelRect(const Placement &place, int dpi) {
    const int left = pixelsAt(place.left, dpi);
    const int top = pixelsAt(place.top, dpi);
    return {left, top, pixelsAt(place.left + place.width, dpi) - left,
            pixelsAt(place.top + place.height, dpi) - top};
}

} // namespace Layout
