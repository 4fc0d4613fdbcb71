/*
 * Checks the bilingual string tables and the formatter that fills their placeholders. Texts are
 * looked up by id through LoadStringById or, following the language in theApp, through
 * LoadLocalizedString. Two checks also parse the embedded table files directly, so entries are
 * compared with their source and not just with what the lookup returns. The tests share the global
 * theApp, so a test that changes its language must put it back.
 */
#include "app/App.h"
#include "platform/StringTable.h"

#include <gtest/gtest.h>

#include <QFile>

#include <map>

#include <string>
#include <vector>

namespace {

// Sets the application's language for one scope. The destructor restores the previous value even
// when a failed ASSERT leaves the test early, so later tests don't inherit it.
class LanguageGuard {
public:
    explicit LanguageGuard(int32_t language) : saved(theApp.language)
    {
        theApp.language = language;
    }
    ~LanguageGuard() { theApp.language = saved; }

private:
    int32_t saved;
};

// Every id of the English string table but the title (the same text in
// both languages), read from the table itself so that no page's text can be
// left without its Japanese twin.
const std::vector<int32_t>& EnglishIds()
{
    // Built once, on the first call. If the resource can't be opened the list stays empty, so
    // callers must check its size before relying on a loop over it.
    static const std::vector<int32_t> ids = [] {
        std::vector<int32_t> v;
        QFile file(QStringLiteral(":/strings/strings_en.txt"));
        if (!file.open(QIODevice::ReadOnly))
            return v;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            bool ok = false;
            const int32_t id = line.left(line.indexOf('\t')).toInt(&ok);
            // A line whose part before the tab is not a number is skipped here without a failure.
            if (ok && id != STRING_ID_APP_TITLE)
                v.push_back(id);
        }
        return v;
    }();
    return ids;
}

// The conversions of a format text, in order ("%s", "%d"...).
std::vector<std::string> Conversions(const std::string& text)
{
    std::vector<std::string> found;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        size_t j = i + 1;
        // Width digits stay part of the conversion: in "%02d:%02X" the scan passes "02", stops at
        // the d and records "%02d", then finds "%02X" the same way.
        while (j < text.size() && text[j] >= '0' && text[j] <= '9')
            ++j;
        if (j < text.size() && std::string("sdxXu").find(text[j]) != std::string::npos) {
            found.push_back(text.substr(i, j - i + 1));
            i = j;
        }
    }
    return found;
}

}  // namespace

TEST(StringTable, LoadsTextsByIdAndGivesEmptyForMissingIds)
{
    EXPECT_EQ(LoadStringById(2500), "Memory exhausted.");
    EXPECT_EQ(LoadStringById(2509),
              "Data is out of range.\n(%s)");  // escape turned into a line feed
    // The exclamation mark is the full-width one, so this also shows that a multi-byte character
    // survives loading.
    EXPECT_EQ(LoadStringById(2380), "Link Down！");
    EXPECT_EQ(LoadStringById(12509), "データが範囲外です。\n(%s)");
    EXPECT_EQ(LoadStringById(2101), "");
    EXPECT_EQ(LoadStringById(0), "");
    EXPECT_EQ(LoadStringById(-1), "");
}

TEST(StringTable, LocalizedLoadAddsTenThousandOnlyForJapanese)
{
    {
        LanguageGuard english(0);
        EXPECT_EQ(theApp.LoadLocalizedString(2539), "Cannot connect to network.");
        EXPECT_EQ(theApp.GetLanguage(), 0);
    }
    // The English guard has already ended, so this one saves the language that was set before the
    // test.
    LanguageGuard japanese(1);
    EXPECT_EQ(theApp.GetLanguage(), 1);
    EXPECT_EQ(theApp.LoadLocalizedString(2539), "ネットワークに接続できません。");
    EXPECT_EQ(theApp.LoadLocalizedString(9999), "");  // no entry 19999
}

TEST(StringTable, TitleIsTheSameInBothLanguagesAndJapaneseOnlyStringsExist)
{
    EXPECT_EQ(LoadStringById(STRING_ID_APP_TITLE), "QVR Configuration Tool");
    EXPECT_EQ(LoadStringById(104), "Windows ソケットの初期化に失敗しました。");
    EXPECT_EQ(
        LoadStringById(100),
        "OLE の初期化に失敗しました。OLE ライブラリのバージョンが正しいことを確認してください。");
}

TEST(StringTable, EveryEnglishTextHasAJapaneseTwinWithTheSamePlaceholders)
{
    // With an empty or short list the loop below would pass while checking little or nothing.
    ASSERT_GT(EnglishIds().size(), 200u);
    for (int32_t id : EnglishIds()) {
        SCOPED_TRACE(id);
        const std::string english = LoadStringById(id);
        // The twin sits at the English id plus the offset: 2539 pairs with 12539.
        const std::string japanese = LoadStringById(id + STRING_ID_JAPANESE_OFFSET);
        ASSERT_FALSE(english.empty());
        ASSERT_FALSE(japanese.empty());
        // Words are translated; "OK" and acronyms such as "VLAN ID" stay.
        if (english.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos) {
            EXPECT_NE(english, japanese);
        }
        std::vector<std::string> expected = Conversions(english);
        // Where the Japanese texts differ on purpose.
        if (id == 2527)
            expected.clear();
        if (id == 2543)
            expected = {"%s"};
        // Order and width count as well as type: "%s %d" does not match "%d %s", nor "%02d" match
        // "%d".
        EXPECT_EQ(Conversions(japanese), expected);
    }
}

TEST(FormatText, SubstitutesArgumentsInOrder)
{
    struct Case {
        const char* name;
        const char* format;
        std::vector<std::string> args;
        const char* expected;
    };
    // Inserted text is not scanned again, a missing argument becomes empty, an extra one is
    // dropped, and a percent sign that starts no conversion stays.
    const Case cases[] = {
        {"one string", "Port number is incorrect (%s).", {"7"}, "Port number is incorrect (7)."},
        {"two numbers", "from %d to %d.", {"0", "4"}, "from 0 to 4."},
        {"width ignored", "%02d:%02X", {"05", "0A"}, "05:0A"},
        {"percent sign", "100%% %s", {"done"}, "100% done"},
        {"missing argument", "(%s) (%s)", {"a"}, "(a) ()"},
        {"extra argument", "plain", {"x"}, "plain"},
        {"argument with a conversion", "%s!", {"%s%d"}, "%s%d!"},
        {"lone percent", "50% of %", {}, "50% of %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The views point into c.args, which outlives them.
        std::vector<std::string_view> views(c.args.begin(), c.args.end());
        std::string out;
        // A braced list has a fixed length in the source, so each argument count needs its own
        // call. A row with three or more arguments needs a new case, as the default passes just
        // the first two.
        switch (views.size()) {
        case 0:
            out = FormatText(c.format, {});
            break;
        case 1:
            out = FormatText(c.format, {views[0]});
            break;
        default:
            out = FormatText(c.format, {views[0], views[1]});
            break;
        }
        EXPECT_EQ(out, c.expected);
    }
}

TEST(StringTable, EachIdIsDefinedOnceAndJapaneseTextsSitAtTheirShiftedIds)
{
    // A second entry of an id would be ignored without a word.
    std::map<int32_t, std::string> seen;
    // Both files fill the same map, so an id repeated across them is caught too.
    for (const char* name : {":/strings/strings_en.txt", ":/strings/strings_ja.txt"}) {
        QFile file(QString::fromLatin1(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        const bool japanese = std::string(name).find("_ja") != std::string::npos;
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const std::string line = raw.toStdString();
            if (line.empty() || line[0] == '#')
                continue;
            const size_t tab = line.find('\t');
            ASSERT_NE(tab, std::string::npos) << name << ": " << line;
            const int32_t id = std::stoi(line.substr(0, tab));
            // Converting back catches ids that stoi accepts in another spelling: "02539" would
            // return as "2539" and fail.
            EXPECT_EQ(std::to_string(id), line.substr(0, tab)) << line;
            EXPECT_TRUE(seen.emplace(id, name).second) << "id " << id << " twice";
            // Ids 100 and 104 are the Japanese texts allowed below the offset, and the title may
            // stand in the English file whatever its number.
            if (japanese)
                EXPECT_TRUE(id >= STRING_ID_JAPANESE_OFFSET || id == 100 || id == 104) << id;
            else
                EXPECT_TRUE(id < STRING_ID_JAPANESE_OFFSET || id == STRING_ID_APP_TITLE) << id;
        }
    }
}
