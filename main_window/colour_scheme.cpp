#include "colour_scheme.h"

#include <QColor>
#include <QPalette>

#include <cmath>

namespace {

// How bright a colour is to the eye, from 0 (black) to 1 (white): the relative luminance of
// sRGB that WCAG's contrast ratio is made of.
double luminance(const QColor &colour) {
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

} // namespace

bool isDarkScheme(const QPalette &scheme) {
    // Black's contrast with a background of luminance L is (L + 0.05) / 0.05.
    return (luminance(scheme.color(QPalette::Window)) + 0.05) / 0.05 < 4.5;
}
