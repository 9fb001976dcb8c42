/*
 * Cuts the text at its newlines and prints each piece behind a prefix.
 */
#include "standard_error.h"

#include <cstdio>

void writeToStandardError(const std::string &text) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        std::fprintf(stderr, "tarnwick: %s\n", line.c_str());
        // A text "a\n" prints two lines, the second with nothing after the prefix.
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    std::fflush(stderr);
}
