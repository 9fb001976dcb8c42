// Port numbers and register bytes as the user reads and types them: hexadecimal, no prefix.
#pragma once

#include <QString>
#include <cstdint>

// Reads text as a hexadecimal number: digits 0-9 and A-F in either case, from the first
// character up to the first one that is not such a digit. Text that does not start with a
// digit reads as 0. The result is taken as 16 bits, the width of a port number.
std::uint16_t HexToNumber(const QString &text);

// Writes a byte as upper-case hexadecimal without prefix or leading zeros: 0, 5, AB, FF.
QString NumberToHex(std::uint8_t value);
