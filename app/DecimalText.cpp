/*
 * Parses a number from the front of a text in one pass, ignoring what follows the digits.
 */
#include "app/DecimalText.h"

#include <algorithm>
#include <climits>

int32_t ReadDecimal(std::string_view text, bool* digits)
{
    size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r')))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    int64_t value = 0;
    const size_t first = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        // The cap keeps the product within int64 for any length, yet exceeds both int32 limits, so
        // "-99999999999" still ends as INT32_MIN.
        value = std::min<int64_t>(value * 10 + (text[pos] - '0'), int64_t{1} << 32);
        ++pos;
    }
    if (digits)
        *digits = pos > first;
    value = negative ? -value : value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}
