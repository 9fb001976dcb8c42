#include "hex_text.h"

std::uint16_t HexToNumber(const QString &text) {
    std::uint16_t number = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        int digit;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else
            break;
        number = static_cast<std::uint16_t>((number << 4) | digit);
    }
    return number;
}

QString NumberToHex(std::uint8_t value) {
    return QString::number(value, 16).toUpper();
}
