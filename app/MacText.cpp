/*
 * Reads MAC addresses from text and tests text for one strict layout. The two functions are
 * independent: ParseMacAddress takes blanks, lower case and single digits, IsValidMacAddressText
 * none of these.
 */
#include "app/MacText.h"

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

}  // namespace

int32_t ParseMacAddress(std::string_view text, uint8_t mac[6])
{
    for (int i = 0; i < 6; ++i)
        mac[i] = 0;
    size_t pos = 0;
    for (int octet = 0; octet < 6; ++octet) {
        if (octet > 0) {
            if (pos >= text.size() || text[pos] != ':')
                return 0;
            ++pos;
        }
        // Blanks are skipped only before a number; one before a colon ends the reading, as in "1
        // :2".
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
        int value = 0;
        int digits = 0;
        // Two digits at most keep value within 255. A third one fails the next colon test, but
        // after the sixth number it is ignored.
        while (digits < 2 && pos < text.size() && HexDigit(text[pos]) >= 0) {
            value = value * 16 + HexDigit(text[pos]);
            ++pos;
            ++digits;
        }
        if (digits == 0)
            return 0;
        mac[octet] = static_cast<uint8_t>(value);
    }
    return 1;
}

int32_t IsValidMacAddressText(std::string_view text)
{
    if (text.size() < 17)
        return 0;
    for (size_t i = 0; i < 17; ++i) {
        const char c = text[i];
        if (i % 3 == 2) {
            if (c != ':')
                return 0;
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return 0;
        }
    }
    return 1;
}
