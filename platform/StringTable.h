#pragma once
// The string tables and the small text helpers every subsystem uses.
// Texts are UTF-8. The tables are read once, on first use, from the compiled-in
// resource; after that lookups only read, so any thread may call these.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// The string-table text of exactly this id (no language shift); an empty text
// when the table has no such entry. The application title (57344) and the
// Japanese-only strings 100 and 104 are loaded this way.
std::string LoadStringById(int32_t id);
// The text of id in a language: id itself for English (0), id + 10000 for
// Japanese (1).
std::string LoadStringInLanguage(int32_t id, int32_t language);

// printf-style substitution without printf: each %s, %d, %u, %x or %X takes
// the next argument as it is given (a width such as %02d is accepted and
// ignored: pad the argument yourself), and %% gives one '%'. Missing arguments give nothing; extra ones are
// dropped. Callers pass numbers as std::to_string(n). Safe for any format.
std::string FormatText(std::string_view format, std::initializer_list<std::string_view> args);

constexpr int32_t STRING_ID_APP_TITLE = 57344;
constexpr int32_t STRING_ID_JAPANESE_OFFSET = 10000;
