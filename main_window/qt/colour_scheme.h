// The user's colour scheme, as the window and its style follow it.
#pragma once

class QPalette;

// True when the scheme puts text on a dark background (a dark or a high-contrast black
// scheme): one on which black reads at less than 4.5 to 1, the least contrast for text that
// the web's accessibility guidelines (WCAG) allow.
bool isDarkScheme(const QPalette &scheme);
