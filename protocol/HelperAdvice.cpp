/*
 * Decides whether a user outside the wire helper's group should be told to join it, and words that
 * advice. ReadUserGidRange supplies the span of ordinary group ids, IsGroupToJoin judges the
 * helper's group against it, and OutsideGroupText turns the verdict into one of three messages.
 * Names and paths placed in the suggested commands go through ShellWord first.
 */
#include "protocol/HelperAdvice.h"

#include "platform/StringTable.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace {

// "the wire helper %s is not installed for a group of its own ..."
constexpr int32_t kNoGroupOfItsOwnText = 2579;

// A number as login.defs writes one (decimal, 0x hexadecimal or 0 octal,
// as shadow reads it); false for anything else.
bool ParseId(const std::string& text, gid_t& id)
{
    // strtoull accepts a sign and negates the result as unsigned, so a signed text is refused
    // before it gets there.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    // strtoull sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    // The end pointer must reach the terminator: "1000x" fails, and so does "08", where octal
    // reading stops at the 8. "1000", "0x3E8" and "01750" all give 1000. On failure id is left
    // untouched, which is how ReadUserGidRange keeps its defaults.
    if (errno != 0 || *end != '\0' || value > std::numeric_limits<gid_t>::max())
        return false;
    id = static_cast<gid_t>(value);
    return true;
}

}  // namespace

std::string ShellWord(const std::string& text)
{
    // An empty text is not plain: it must become '' or the shell would drop the argument.
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::strchr("/._+-,:=@%", c) != nullptr;
    });
    if (plain)
        return text;
    // Nothing can be escaped inside single quotes, so a quote in the text closes the word, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    std::string word = "'";
    for (char c : text) {
        if (c == '\'')
            word += "'\\''";
        else
            word += c;
    }
    return word + "'";
}

USERGIDRANGE ReadUserGidRange(const std::string& path)
{
    USERGIDRANGE range;
    std::ifstream in(path);
    std::string line;
    // A file that cannot be opened ends the loop at once and leaves the defaults. When a key
    // occurs twice, the later valid value wins.
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        std::string value;
        if (!(words >> key >> value) || key[0] == '#')
            continue;
        if (key == "GID_MIN")
            ParseId(value, range.min);
        else if (key == "GID_MAX")
            ParseId(value, range.max);
    }
    // One changed limit can cross the other's default: GID_MIN 70000 without a GID_MAX gives 70000
    // over 60000, so both fall back.
    if (range.min > range.max)
        return USERGIDRANGE{};
    return range;
}

bool IsGroupToJoin(gid_t gid, const std::string& name, const std::string& installerGroup,
                   const USERGIDRANGE& users)
{
    // Root's group is refused first, so not even a matching installer group name can let it
    // through.
    if (gid == 0)
        return false;
    // This comes before the range test because the installer's group may be a system group, say
    // gid 990. An empty installerGroup means none is known and must not match.
    if (!installerGroup.empty() && name == installerGroup)
        return true;
    return gid >= users.min && gid <= users.max;
}

std::string OutsideGroupText(const OUTSIDEGROUP& outside, const std::string& installerGroup,
                             const USERGIDRANGE& users, const std::string& installScript,
                             int32_t language)
{
    // Tested before joinedSinceLogin, so that a user already listed in a system group is still
    // sent to the installer and not to sg.
    if (!IsGroupToJoin(outside.gid, outside.groupName, installerGroup, users)) {
        return FormatText(LoadStringInLanguage(kNoGroupOfItsOwnText, language),
                          {outside.helper, outside.groupName, ShellWord(installScript)});
    }
    if (outside.joinedSinceLogin) {
        return "the user " + outside.user + " joined the group " + outside.groupName +
               " after logging in, which runs the wire helper " + outside.helper +
               "; log in again, or start the tool with: sg " + ShellWord(outside.groupName) + " " +
               ShellWord(outside.tool);
    }
    // The -a in usermod -aG appends; without it the user would lose the other supplementary
    // groups.
    return "only the group " + outside.groupName + " may run the wire helper " + outside.helper +
           " and the user " + outside.user + " is not in it; add the user with: sudo usermod -aG " +
           ShellWord(outside.groupName) + " " + ShellWord(outside.user) + " (then log in again)";
}
