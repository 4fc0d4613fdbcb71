/*
 * Goes through the text octet by octet, replacing control characters with printable ASCII; all
 * other octets, malformed UTF-8 included, pass through unchanged.
 */
#include "app/VisibleText.h"

std::string VisibleText(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 || c == 0x7F) {
            out += '^';
            // Flipping bit 6 gives the caret character: 0x1B becomes 0x5B '[', 0x7F becomes 0x3F
            // '?'.
            out += static_cast<char>(c ^ 0x40);
        } else if (c == 0xC2 && i + 1 < utf8.size() &&
                   static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            // U+0080 to U+009F, two octets in UTF-8.
            out += "M-^";
            out += static_cast<char>((static_cast<unsigned char>(utf8[i + 1]) - 0x80) ^ 0x40);
            // Skips the second octet, already consumed.
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
