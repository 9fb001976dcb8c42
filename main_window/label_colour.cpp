#include "label_colour.h"

#include <cmath>

namespace {

// How bright a colour is to the eye, from 0 (black) to 1 (white): the relative luminance of
// sRGB that WCAG's contrast ratio is made of.
double luminance(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    const auto linear = [](std::uint8_t value) {
        const double channel = value / 255.0;
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
}

} // namespace

bool blackReadsOn(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    // Black's contrast with a background of luminance L is (L + 0.05) / 0.05.
    return (luminance(red, green, blue) + 0.05) / 0.05 >= 4.5;
}
