#pragma once
// Decimal numbers in texts (configuration-file tokens, the digit edits of the
// pages). Stateless.

#include <cstdint>
#include <string_view>

// A decimal number as the C runtime's string-to-int reads it (leading white
// space, a sign, digits up to the first other character; no digits give 0),
// saturated to the int32 range instead of overflowing. digits tells whether
// any digit was read.
int32_t ReadDecimal(std::string_view text, bool* digits = nullptr);
