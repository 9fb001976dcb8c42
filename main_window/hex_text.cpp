/*
 * Converts between hexadecimal text and numbers, with no prefix or padding.
 */
#include "hex_text.h"

std::uint16_t HexToNumber(std::u16string_view text) {
    std::uint16_t number = 0;
    // Stops at the first character that is no hex digit: "3G8" gives 3, and empty text gives 0.
    for (const char16_t u : text) {
        int digit;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else
            break;
        // The cast keeps the last four digits: "12345" gives 0x2345.
        number = static_cast<std::uint16_t>((number << 4) | digit);
    }
    return number;
}

std::u16string PortToHex(std::uint16_t port) {
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    std::u16string text;
    // Runs at least once, so 0 gives "0"; 0x378 yields 8, 7, 3, each put in front.
    do {
        text.insert(text.begin(), digits[port & 0xF]);
        port = static_cast<std::uint16_t>(port >> 4);
    } while (port != 0);
    return text;
}

std::u16string NumberToHex(std::uint8_t value) {
    return PortToHex(value);
}
