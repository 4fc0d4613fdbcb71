#include "platform/Multibyte.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace platform {

namespace {

const char* CodepageName(Codepage codepage)
{
    return codepage == Codepage::Cp932 ? "CP932" : "ISO-8859-1";
}

// Length of the UTF-8 character at p, or 1 for an invalid sequence, so that
// conversion moves on without swallowing the text after it.
size_t Utf8SequenceLength(const unsigned char* p, size_t left)
{
    const unsigned char lead = p[0];
    size_t length = 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    if (length > left)
        return 1;
    for (size_t i = 1; i < length; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 1;
    return length;
}

// Runs iconv over the whole input; an unconvertible or invalid sequence is
// replaced by '?' and skipped (skipSequence gives how far).
template <typename SkipFn>
std::string Convert(std::string_view input, const char* to, const char* from, SkipFn skipSequence)
{
    std::string out;
    if (input.empty())
        return out;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // No converter: keep ASCII, mark everything else.
        for (unsigned char c : input)
            out += c < 0x80 ? static_cast<char>(c) : '?';
        return out;
    }
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char buffer[1024];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, sizeof buffer - outLeft);
        if (rc != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL: one bad or unmappable sequence.
        const size_t skip =
            std::min(inLeft, skipSequence(reinterpret_cast<const unsigned char*>(in), inLeft));
        in += skip;
        inLeft -= skip;
        out += '?';
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

}  // namespace

std::string Utf8ToMultibyte(std::string_view utf8, Codepage codepage)
{
    return Convert(utf8, CodepageName(codepage), "UTF-8", Utf8SequenceLength);
}

std::string MultibyteToUtf8(std::string_view bytes, Codepage codepage)
{
    const auto skip = [codepage](const unsigned char* p, size_t left) -> size_t {
        // A Shift_JIS lead octet and a valid trail octet make one character;
        // anything else is skipped alone so that no following text is lost.
        const unsigned char lead = p[0];
        const bool isLead = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
        if (codepage == Codepage::Cp932 && isLead && left >= 2) {
            const unsigned char trail = p[1];
            if ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC))
                return 2;
        }
        return 1;
    };
    return Convert(bytes, "UTF-8", CodepageName(codepage), skip);
}

}  // namespace platform
