// The labels' text is black, as the window was drawn, wherever black can be read: on a
// background where it reads at less than 4.5 to 1, the least contrast for text that the web's
// accessibility guidelines (WCAG) allow, the labels take the scheme's own text colour, which
// the user chose to read (a dark or a high-contrast black scheme).
#pragma once

#include <cstdint>

// True when black text reads at 4.5 to 1 or more on the background red, green, blue (sRGB, 0-255).
bool blackReadsOn(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
