/*
 * Converts UTF-8 to UTF-16 in two passes, measuring first, then writing.
 */
#include "utf16.h"

#include <windows.h>

std::wstring fromUtf8(const std::string &utf8) {
    // MultiByteToWideChar fails on a length of 0.
    if (utf8.empty())
        return std::wstring();
    // The explicit length keeps a terminating NUL out of the count: "é", two bytes, gives 1.
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &text[0], size);
    return text;
}
