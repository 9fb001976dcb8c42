// The copy-out behind every port library's GetWinIoReason, so that they all hand their reason
// over alike: into the caller's text of size bytes, cut between UTF-8 characters and ended by
// a NUL, with the whole reason's length as the result (a caller whose text was too small asks
// again with length + 1). With no text, or no room at all, nothing is written.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

inline std::uint32_t copyWinIoReason(std::string_view reason, char *text, std::uint32_t size) {
    if (text && size > 0) {
        std::size_t length = std::min<std::size_t>(reason.size(), size - 1);
        // A cut inside a character would leave a text that is no longer UTF-8: the cut goes
        // back to the first byte of the character it falls in.
        while (length > 0 && length < reason.size() &&
               (static_cast<unsigned char>(reason[length]) & 0xC0) == 0x80)
            --length;
        std::memcpy(text, reason.data(), length);
        text[length] = '\0';
    }
    return static_cast<std::uint32_t>(reason.size());
}
