// Port numbers and register bytes as the user reads and types them: hexadecimal, no prefix. Both
// windows keep their texts in UTF-16, as Qt and Windows do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Reads text as a hexadecimal number: digits 0-9 and A-F in either case, from the first
// character up to the first one that is not such a digit. Text that does not start with a
// digit reads as 0. The result is taken as 16 bits, the width of a port number.
std::uint16_t HexToNumber(std::u16string_view text);

// Writes a byte as upper-case hexadecimal without prefix or leading zeros: 0, 5, AB, FF.
std::u16string NumberToHex(std::uint8_t value);

// A port number as the address boxes show it: upper-case hexadecimal, 0 to FFFF.
std::u16string PortToHex(std::uint16_t port);
