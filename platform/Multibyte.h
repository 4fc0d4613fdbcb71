#pragma once
// Conversion between the core's UTF-8 text and the octets that files and
// switches carry: Shift_JIS (code page 932) when the user interface is
// Japanese, else Latin-1, one octet per character. A character the target
// cannot hold becomes '?'; an octet sequence the source does not define
// becomes '?' as well. Stateless; any thread may call these.

#include <string>
#include <string_view>

namespace platform {

enum class Codepage { Latin1, Cp932 };

// The multibyte code page that goes with the user-interface language
// (1 Japanese, 0 English).
inline Codepage CodepageForLanguage(int language)
{
    return language == 1 ? Codepage::Cp932 : Codepage::Latin1;
}

std::string Utf8ToMultibyte(std::string_view utf8, Codepage codepage);
std::string MultibyteToUtf8(std::string_view bytes, Codepage codepage);

}  // namespace platform
