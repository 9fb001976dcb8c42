// HexToNumber over every text a user can type or paste: arbitrary bytes read as Latin-1, as
// UTF-8 and as UTF-16 (lone surrogates included), and very long repetitions of them. It must
// agree with a plain reading of the rule, done here another way.
#include "hex_text.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The rule read plainly: the run of ASCII hexadecimal digits at the start, of which a 16-bit
// number keeps the last four.
std::uint16_t referenceReading(std::u16string_view units) {
    std::size_t run = units.find_first_not_of(u"0123456789abcdefABCDEF");
    if (run == std::u16string_view::npos)
        run = units.size();
    const std::u16string_view digits = units.substr(0, run);
    const std::u16string_view kept = digits.substr(digits.size() > 4 ? digits.size() - 4 : 0);
    unsigned value = 0;
    for (const char16_t c : kept) {
        const char16_t upper = c >= u'a' ? char16_t(c - u'a' + u'A') : c;
        value = value * 16 +
                static_cast<unsigned>(std::u16string_view(u"0123456789ABCDEF").find(upper));
    }
    return static_cast<std::uint16_t>(value);
}

QString textFrom(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return QString();
    const std::uint8_t how = data[0];
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    const auto length = static_cast<qsizetype>(size - 1);
    QString text;
    switch (how % 4) {
    case 0:
        text = QString::fromLatin1(bytes, length);
        break;
    case 1:
        text = QString::fromUtf8(bytes, length);
        break;
    case 2: {
        std::u16string units(static_cast<std::size_t>(length / 2), u'\0');
        std::memcpy(units.data(), bytes, units.size() * 2); // the bytes need not be aligned
        text = QString::fromStdU16String(units);
        break;
    }
    case 3:
        // Pasted thousands of times over, as a clipboard can hold.
        text = QString::fromUtf8(bytes, length).repeated(1 + how / 4 * 40);
        break;
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QString text = textFrom(data, size);
    const std::u16string_view units(QStringView(text).utf16(),
                                    static_cast<std::size_t>(text.size()));
    const std::uint16_t number = HexToNumber(units);
    if (number != referenceReading(units))
        std::abort();
    return 0;
}
