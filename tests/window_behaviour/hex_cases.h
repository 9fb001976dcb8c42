// Hexadecimal as the user reads and types it, in one table: tst_hex_text holds HexToNumber and
// NumberToHex to it, and the behaviour table types each address into both windows' address
// boxes and reads each byte into their value boxes.
#pragma once

#include <cstdint>
#include <string_view>

namespace HexCases {

struct TextToNumber {
    const char *name;
    std::u16string_view text;
    std::uint16_t number;
};

inline constexpr TextToNumber textToNumber[] = {
    {"default data port", u"378", 0x378},
    {"lower case", u"3bc", 0x3BC},
    {"lower-case f, the last letter", u"3f8", 0x3F8},
    {"lower-case a, the first letter", u"a", 0xA},
    {"mixed case", u"aB", 0xAB},
    {"empty", u"", 0},
    {"highest port", u"FFFF", 0xFFFF},
    {"stops at a non-digit", u"12G4", 0x12},
    {"C prefix is not read", u"0x12", 0},
    {"leading blank", u" 378", 0},
    {"trailing blank", u"378 ", 0x378},
    {"leading zeros", u"0007", 7},
    {"full-width digits are not digits", u"\uFF13\uFF17", 0},
    {"digit then full-width", u"3\uFF17", 3},
    {"minus sign", u"-1", 0},
    // Longer than an address box holds, so only HexToNumber itself meets it.
    {"more than 16 bits keeps the low 16", u"12345", 0x2345},
};

struct NumberToText {
    const char *name;
    std::uint8_t value;
    std::u16string_view text;
};

inline constexpr NumberToText numberToText[] = {
    {"zero", 0, u"0"},       {"no leading zero", 5, u"5"}, {"upper case", 171, u"AB"},
    {"highest", 255, u"FF"}, {"sixteen", 16, u"10"},
};

} // namespace HexCases
