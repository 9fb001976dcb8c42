/*
 * Judges a scheme by its window background alone, not its text colour.
 */
#include "colour_scheme.h"

#include "label_colour.h"

#include <QColor>
#include <QPalette>

bool isDarkScheme(const QPalette &scheme) {
    const QColor window = scheme.color(QPalette::Window);
    // Mid grey (128, 128, 128) gives black about 5.3 to 1, so not dark.
    return !blackReadsOn(static_cast<std::uint8_t>(window.red()),
                         static_cast<std::uint8_t>(window.green()),
                         static_cast<std::uint8_t>(window.blue()));
}
