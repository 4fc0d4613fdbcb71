/*
 * Checks the texts theApp gives for error codes and the error log it writes. The log tests make
 * entries through WriteErrorLog or a configuration read, read the file back with LogText and cut
 * it up with CrLfLines, and often EntryLines, which rely on an entry being five lines: date,
 * switch, command, description and an empty one. The application object is shared state, so tests
 * set its language themselves, and loops over cases start from a known log file.
 */
#include "AppTestSupport.h"

#include "app/App.h"
#include "platform/Multibyte.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// Splits on CR LF; a bare LF stays inside its line, so a missing CR shows.
std::vector<std::string> CrLfLines(const std::string& text)
{
    // Text that ends in CR LF yields a last empty element: "a\r\nb\r\n" gives "a", "b" and "". The
    // line counts expected below include that element.
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t pos; (pos = text.find("\r\n", start)) != std::string::npos; start = pos + 2)
        lines.push_back(text.substr(start, pos - start));
    lines.push_back(text.substr(start));
    return lines;
}

// Checks the form only, not the calendar: 2024/99/99 would pass.
bool LooksLikeDate(const std::string& text)
{
    // yyyy/mm/dd hh:mm:ss
    static const std::string shape = "dddd/dd/dd dd:dd:dd";
    if (text.size() != shape.size())
        return false;
    // A 'd' in the shape stands for one digit, and any other character must match itself. The size
    // check above keeps both indexes in range.
    for (size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i])
            return false;
    }
    return true;
}

}  // namespace

TEST(ErrorMessage, MessagesByCodeAndDetail)
{
    // Language is 0 for English and 1 for Japanese. The same code and detail can appear under
    // both, because whether the detail is shown may depend on the language, as code 44 does.
    struct Case {
        const char* name;
        int32_t language;
        int32_t code;
        const char* detail;
        const char* expected;
    };
    const Case cases[] = {
        {"out of range puts the detail on a new line", 0, 10,
         "Input VLAN ID for the value from 1 to 4094.",
         "Data is out of range.\n(Input VLAN ID for the value from 1 to 4094.)"},
        {"device search hides the detail in English", 0, 44, "no permission",
         "Failed to search network device."},
        {"device search shows it in Japanese", 1, 44, "no permission",
         "ネットワークデバイスの検索に失敗しました。 (no permission)"},
        {"device open in Japanese", 1, 46, "eth0", "ネットワークデバイスを開けません。 (eth0)"},
        {"transmit in Japanese", 1, 48, "x", "送信エラーが発生しました。 (x)"},
        {"illegal speed in Japanese has no placeholder", 1, 28, "9", "速度の値が不正です。"},
        {"illegal speed in English", 0, 28, "9", "Speed value is illegal (9)."},
        {"port number", 0, 25, "Input port number for the value from 1 to 8.",
         "Port number is incorrect (Input port number for the value from 1 to 8.)."},
        {"file open ignores its detail", 0, 6, "/tmp/x/config_qvr.txt", "Failed to open file."},
        {"bad function info ignores its detail", 0, 24, "port-sped",
         "Incorrect function information."},
        {"a detail with a conversion is taken as text", 0, 26, "%s%d%n",
         "Counter number is incorrect (%s%d%n)."},
        {"code 0", 0, 0, "", "Unknown error code (0)."},
        {"code 52", 0, 52, "", "Unknown error code (52)."},
        {"code -1 keeps its sign", 0, -1, "", "Unknown error code (-1)."},
        {"unknown code in Japanese", 1, 99, "", "不明なエラーコードです (99)。"},
        {"device index out of range", 0, 42, "", "Network device index is out of range."},
        {"device index out of range in Japanese", 1, 42, "",
         "ネットワークデバイスのインデックスが範囲外です。"},
        {"last code", 0, 51, "", "Failed to generate configuration reflection thread."},
        {"first code", 0, 1, "", "Memory exhausted."},
    };
    // The language belongs to the application object and would leak into later tests, so it is put
    // back after the loop. EXPECT_EQ does not leave the loop on a mismatch, so the restore is
    // still reached.
    const int32_t saved = theApp.language;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        theApp.language = c.language;
        EXPECT_EQ(theApp.GetErrorMessage(c.code, c.detail), c.expected);
    }
    theApp.language = saved;
}

using ErrorLog = AppDataTest;

TEST_F(ErrorLog, FirstEntryCreatesFolderAndFileAndLaterOnesAreAppended)
{
    ASSERT_EQ(
        theApp.WriteErrorLog("00:11:22:AA:BB:CC", "switch control function set port-use 9 off",
                             "Illegal parameter."),
        1);
    ASSERT_EQ(theApp.WriteErrorLog("Common data", "bogus", "No such function."), 1);
    EXPECT_EQ(theApp.GetErrorLogPath(), dataDir + "/error_log.txt");

    const std::vector<std::string> lines = CrLfLines(LogText());
    ASSERT_EQ(lines.size(), 11u);  // two entries of five lines, then the end after the last CR LF
    const char* prefix = "Execution date: ";
    // rfind with position 0 can match only at the start, so this is a starts-with test.
    EXPECT_EQ(lines[0].rfind(prefix, 0), 0u);
    EXPECT_TRUE(LooksLikeDate(lines[0].substr(std::string(prefix).size()))) << lines[0];
    EXPECT_EQ(lines[1], "Switch: 00:11:22:AA:BB:CC");
    EXPECT_EQ(lines[2], "Executed command: switch control function set port-use 9 off");
    EXPECT_EQ(lines[3], "Error description: Illegal parameter.");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[6], "Switch: Common data");
    EXPECT_EQ(lines[7], "Executed command: bogus");
    EXPECT_EQ(lines[8], "Error description: No such function.");
    EXPECT_EQ(lines[9], "");
    EXPECT_EQ(lines[10], "");
}

TEST_F(ErrorLog, EarlierEntriesOfTheFileAreKept)
{
    // No entry has been written yet that would have created the folder, so the test makes it
    // before placing the older log there.
    ASSERT_EQ(platform::MakeFolderPath(dataDir), 1);
    WriteFile(dataDir + "/error_log.txt", "older run\r\n\r\n");
    ASSERT_EQ(theApp.WriteErrorLog("a", "b", "c"), 1);
    const std::string log = LogText();
    // The expected prefix runs from the old text into the new entry, so it shows both that nothing
    // was overwritten and that nothing was put between them.
    EXPECT_EQ(log.rfind("older run\r\n\r\nExecution date: ", 0), 0u) << log;
}

TEST_F(ErrorLog, JapaneseLabelsAreWrittenInShiftJis)
{
    theApp.language = 1;
    ASSERT_EQ(theApp.WriteErrorLog("共通データ", "cmd", "パラメーターが不正です。"), 1);
    // The raw octets are checked before the conversion below, since converted text alone would not
    // show which encoding the file has.
    const std::string bytes = LogText();
    // "実行日時:" in code page 932.
    EXPECT_EQ(bytes.rfind("\x8E\xC0\x8D\x73\x93\xFA\x8E\x9E:", 0), 0u);
    const std::vector<std::string> lines =
        CrLfLines(platform::MultibyteToUtf8(bytes, platform::Codepage::Cp932));
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[1], "スイッチ: 共通データ");
    EXPECT_EQ(lines[2], "実行コマンド: cmd");
    EXPECT_EQ(lines[3], "エラー内容: パラメーターが不正です。");
}

TEST_F(ErrorLog, UnopenableFileGivesZero)
{
    // The data folder would have to be below a plain file.
    WriteFile(root + "/plain", "x");
    setenv("QVR_DATA_DIR", (root + "/plain/sub").c_str(), 1);
    EXPECT_EQ(theApp.WriteErrorLog("a", "b", "c"), 0);
}

TEST_F(ErrorLog, EntriesOfTwoThreadsNeverMix)
{
    constexpr int kEntries = 200;
    // The number in the command makes each entry of a thread different; equal entries would be
    // counted as repeats instead of written. Results are not checked here, as a lost entry shows
    // in the line count afterwards.
    const auto writer = [](const std::string& who) {
        for (int i = 0; i < kEntries; ++i)
            theApp.WriteErrorLog(who, who + " command " + std::to_string(i), who + " description");
    };
    std::thread first(writer, "AA:AA:AA:AA:AA:AA");
    std::thread second(writer, "BB:BB:BB:BB:BB:BB");
    first.join();
    second.join();

    const std::vector<std::string> lines = CrLfLines(LogText());
    // 2 threads of 200 entries with 5 lines each, and the empty element after the last CR LF, make
    // 2001. An ASSERT, because the loop below indexes lines on the strength of it: the last entry
    // uses 1995 to 1999.
    ASSERT_EQ(lines.size(), 2u * kEntries * 5 + 1);
    // Entries found so far per thread, which is also the command number expected next from that
    // thread. The threads may interleave in any way, but each must count up without gaps.
    int seen[2] = {};
    for (size_t entry = 0; entry < 2u * kEntries; ++entry) {
        const std::string* e = &lines[entry * 5];
        ASSERT_EQ(e[0].rfind("Execution date: ", 0), 0u) << "entry " << entry;
        const std::string who = e[1].substr(std::string("Switch: ").size());
        ASSERT_TRUE(who == "AA:AA:AA:AA:AA:AA" || who == "BB:BB:BB:BB:BB:BB") << e[1];
        const int index = who[0] == 'A' ? 0 : 1;
        // Each thread's entries are whole and in its own order.
        EXPECT_EQ(e[2], "Executed command: " + who + " command " + std::to_string(seen[index]));
        EXPECT_EQ(e[3], "Error description: " + who + " description");
        EXPECT_EQ(e[4], "");
        ++seen[index];
    }
    EXPECT_EQ(seen[0], kEntries);
    EXPECT_EQ(seen[1], kEntries);
}

TEST_F(ErrorLog, EveryLineBreakIsCrLf)
{
    struct Case {
        const char* name;
        std::string description;
        std::vector<std::string> descriptionLines;
    };
    // The first row takes its description from GetErrorMessage, whose text for this code has a
    // bare line feed before the detail; the log has to turn it into CR LF.
    const Case cases[] = {
        {"a message with its detail on a line of its own",
         theApp.GetErrorMessage(ERR_OUT_OF_RANGE, "Input VLAN ID for the value from 1 to 4094."),
         {"Error description: Data is out of range.",
          "(Input VLAN ID for the value from 1 to 4094.)"}},
        {"CR LF inside stays one line break",
         "first\r\nsecond",
         {"Error description: first", "second"}},
        {"a lone CR is no line break: it is shown",
         "first\rsecond",
         {"Error description: first^Msecond"}},
        {"two line feeds give an empty line",
         "first\n\nsecond",
         {"Error description: first", "", "second"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh file for each case, so that the line positions below count from its only entry.
        std::filesystem::remove(dataDir + "/error_log.txt");
        ASSERT_EQ(theApp.WriteErrorLog("Common data", std::string("cmd ") + c.name, c.description),
                  1);
        const std::string log = LogText();
        // Looks at the octets themselves, in both directions: a line feed needs a CR before it and
        // a CR needs a line feed after it. The index tests come first, so neither end of the text
        // is overrun.
        for (size_t i = 0; i < log.size(); ++i) {
            if (log[i] == '\n') {
                ASSERT_TRUE(i > 0 && log[i - 1] == '\r') << "bare LF at " << i;
            }
            if (log[i] == '\r') {
                ASSERT_TRUE(i + 1 < log.size() && log[i + 1] == '\n') << "bare CR at " << i;
            }
        }
        const std::vector<std::string> lines = CrLfLines(log);
        // Date, switch and command lines come before the description, the empty line and the
        // element after the last CR LF behind it. For "first\n\nsecond" that is 3 + 3 + 2 = 8
        // lines, of which the middle three are compared.
        ASSERT_EQ(lines.size(), 3 + c.descriptionLines.size() + 2);
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end() - 2), c.descriptionLines);
    }
}

TEST_F(ErrorLog, LongFieldIsCutAndMarked)
{
    struct Case {
        const char* name;
        int32_t language;
        std::string command;
        std::string written;  // the command line as the log shows it (UTF-8)
    };
    // 300 characters but 900 octets in UTF-8, so a limit that counted octets would cut this text
    // too early or inside a character.
    const std::string kana300 = [] {
        std::string text;
        for (int i = 0; i < 300; ++i)
            text += "あ";
        return text;
    }();
    // The limit is 300 characters, and the mark states the full length. In the 20 MB row "port-use
    // 1 " takes 11 characters, which leaves 289 of the y's, and the total is 11 + 20971520 =
    // 20971531.
    const Case cases[] = {
        {"300 characters are written whole", 0, std::string(300, 'x'), std::string(300, 'x')},
        {"the 301st is cut", 0, std::string(301, 'x'),
         std::string(300, 'x') + " ... (cut: 301 characters in all)"},
        {"a 20 MB line", 0, "port-use 1 " + std::string(20 * 1024 * 1024, 'y'),
         "port-use 1 " + std::string(289, 'y') + " ... (cut: 20971531 characters in all)"},
        {"characters, not octets, and none split", 1, kana300 + "いう",
         kana300 + " ...(以下省略、全 302 文字)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        theApp.language = c.language;
        std::filesystem::remove(dataDir + "/error_log.txt");
        ASSERT_EQ(theApp.WriteErrorLog("Common data", c.command, "Illegal parameter."), 1);
        const std::string bytes = LogText();
        // Holds for the 20 MB command too, so the bulk of a long field never reaches the file.
        EXPECT_LT(bytes.size(), 2000u);
        const std::vector<std::string> lines = CrLfLines(
            c.language == 1 ? platform::MultibyteToUtf8(bytes, platform::Codepage::Cp932) : bytes);
        ASSERT_GE(lines.size(), 3u);
        const std::string label = c.language == 1 ? "実行コマンド: " : "Executed command: ";
        EXPECT_EQ(lines[2], label + c.written);
    }
}

// The entries of a log text, each as its switch, command and description
// lines (the date left out).
std::vector<std::string> EntryLines(const std::string& log)
{
    // Steps by five lines and stops when a whole entry no longer fits, which skips the element
    // after the last CR LF: 11 lines give entries at 0 and 5. A description broken over two lines
    // would shift the entries after it, so callers use one-line descriptions.
    std::vector<std::string> out;
    const std::vector<std::string> lines = CrLfLines(log);
    for (size_t i = 0; i + 4 < lines.size(); i += 5)
        out.push_back(lines[i + 1] + " | " + lines[i + 2] + " | " + lines[i + 3]);
    return out;
}

TEST_F(ErrorLog, RepeatedEntryIsWrittenOnceAndItsCountAtTheEnd)
{
    // The two switches alternate, so a repeat is never the entry just before it; remembering only
    // the last entry would not be enough. A repeat that is merely counted still returns 1.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(
            theApp.WriteErrorLog("02:4E:00:00:08:01", "system-name bad", "Illegal parameter."), 1);
        ASSERT_EQ(
            theApp.WriteErrorLog("02:4E:00:00:24:01", "system-name bad", "Illegal parameter."), 1);
    }
    // Another description is another entry.
    ASSERT_EQ(theApp.WriteErrorLog("02:4E:00:00:08:01", "system-name bad", "No such function."), 1);
    // Eleven calls leave three entries, in the order of their first appearance.
    EXPECT_EQ(EntryLines(LogText()), (std::vector<std::string>{
                                         "Switch: 02:4E:00:00:08:01 | Executed command: "
                                         "system-name bad | Error description: Illegal parameter.",
                                         "Switch: 02:4E:00:00:24:01 | Executed command: "
                                         "system-name bad | Error description: Illegal parameter.",
                                         "Switch: 02:4E:00:00:08:01 | Executed command: "
                                         "system-name bad | Error description: No such function.",
                                     }));

    // The program's end writes the counts.
    theApp.ExitInstance();
    const std::vector<std::string> entries = EntryLines(LogText());
    // The three entries and one count for each of the two that were repeated. Each was reported
    // five times and written once, hence "4 more times"; the entry reported once gets no count.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[3],
              "Switch: 02:4E:00:00:08:01 | Executed command: system-name bad | Error description: "
              "Illegal parameter. (The same error occurred 4 more times up to this date.)");
    EXPECT_EQ(entries[4],
              "Switch: 02:4E:00:00:24:01 | Executed command: system-name bad | Error description: "
              "Illegal parameter. (The same error occurred 4 more times up to this date.)");
    // Nothing left to flush.
    theApp.FlushErrorLogRepeats();
    // Flushing again adds nothing, because counts already written are not written twice.
    EXPECT_EQ(EntryLines(LogText()).size(), 5u);
}

TEST_F(ErrorLog, EntryThatLeavesTheRecentTableHasItsCountWrittenAndIsWrittenAgain)
{
    // The first call writes the entry and the second only raises its repeat count to 1, the number
    // expected in the count entry below.
    ASSERT_EQ(theApp.WriteErrorLog("Common data", "first", "Illegal parameter."), 1);
    ASSERT_EQ(theApp.WriteErrorLog("Common data", "first", "Illegal parameter."), 1);
    // "first" holds one place in the table itself, so the last of these entries is the one that
    // finds it full.
    for (size_t i = 0; i < CErrorLogRepeats::kRecentEntries; ++i)
        ASSERT_EQ(
            theApp.WriteErrorLog("Common data", "other " + std::to_string(i), "Illegal parameter."),
            1);
    ASSERT_EQ(theApp.WriteErrorLog("Common data", "first", "Illegal parameter."), 1);

    const std::vector<std::string> entries = EntryLines(LogText());
    // With N for kRecentEntries: "first", N "other" entries, the count and "first" again make N +
    // 3. The count stands at index N, the last "other" at N + 1 and the new "first" at N + 2.
    ASSERT_EQ(entries.size(), CErrorLogRepeats::kRecentEntries + 3);
    EXPECT_EQ(
        entries[0],
        "Switch: Common data | Executed command: first | Error description: Illegal parameter.");
    // The last "other" entry pushed "first" out of the table: its count
    // comes just before that entry.
    EXPECT_EQ(
        entries[entries.size() - 3],
        "Switch: Common data | Executed command: first | Error description: Illegal parameter. "
        "(The same error occurred 1 more times up to this date.)");
    // Being forgotten, "first" is written in full again. The entry it pushes out in turn was never
    // repeated, so no count comes with it.
    EXPECT_EQ(entries.back(), entries[0]);
}

TEST_F(ErrorLog, FullLogBecomesTheOldGenerationAndANewOneStarts)
{
    ASSERT_EQ(platform::MakeFolderPath(dataDir), 1);
    const std::string path = dataDir + "/error_log.txt";
    const std::string old = path + ".1";
    struct Case {
        const char* name;
        size_t existing;
        bool rotates;
    };
    // An entry here is about 125 octets: it fits into the 400 left free in the second row but not
    // into the 50 of the third.
    const Case cases[] = {
        {"far below the limit", 1000, false},
        {"an entry still fits", static_cast<size_t>(kErrorLogSizeLimit) - 400, false},
        {"the entry would pass the limit", static_cast<size_t>(kErrorLogSizeLimit) - 50, true},
        {"a log above the limit (written before)", static_cast<size_t>(kErrorLogSizeLimit) * 3,
         true},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly c.existing octets, ending in CR LF so that the new entry begins on a line of its
        // own.
        const std::string before = std::string(c.existing - 2, 'z') + "\r\n";
        WriteFile(path, before);
        // Both files are laid down anew for every case. This text tells whether the old generation
        // was replaced or left alone.
        WriteFile(old, "the generation before");
        // The serial number gives every case a different command; a repeated one would only be
        // counted, and nothing would be written to the file.
        ASSERT_EQ(theApp.WriteErrorLog("Common data", "line " + std::to_string(++serial),
                                       "Illegal parameter."),
                  1);
        const std::string now = LogText();
        if (c.rotates) {
            // The former log moves over whole and replaces the older generation, even when it is
            // three times the limit.
            EXPECT_EQ(ReadFile(old), before);
            EXPECT_EQ(now.rfind("Execution date: ", 0), 0u);
            EXPECT_LT(now.size(), 200u);
        } else {
            EXPECT_EQ(ReadFile(old), "the generation before");
            EXPECT_EQ(now.rfind(before, 0), 0u);
            EXPECT_LE(now.size(), static_cast<size_t>(kErrorLogSizeLimit));
        }
        // The filler is not made of five-line entries, so it is taken off before the entries are
        // counted.
        EXPECT_EQ(EntryLines(c.rotates ? now : now.substr(before.size())).size(), 1u);
    }
}

TEST_F(ErrorLog, DamagedConfigurationFileLeavesABoundedLog)
{
    // Thousands of bad lines, each long, and one very long one: the log and
    // its old generation stay within twice the limit.
    std::string config;
    // The number keeps the lines distinct, so they are not folded into one repeated entry, and the
    // 400 q's take each past the 300 characters where a field is cut.
    for (int i = 0; i < 6000; ++i)
        config += "bogus-setting-" + std::to_string(i) + " " + std::string(400, 'q') + "\r\n";
    config += "bogus-long " + std::string(4 * 1024 * 1024, 'w') + "\r\n";
    ASSERT_EQ(platform::MakeFolderPath(dataDir), 1);
    const std::string configPath = dataDir + "/config_qvr.txt";
    WriteFile(configPath, config);
    CConfigData data;
    data.Reset();
    // Bad lines are logged but do not fail the read, which still returns 1.
    ASSERT_EQ(theApp.ReadConfigFile(data, configPath, nullptr, 24, 5), 1);

    const std::string path = dataDir + "/error_log.txt";
    const uintmax_t logSize = std::filesystem::file_size(path);
    // file_size throws when the file does not exist, so this line also requires that the log was
    // rotated at least once.
    const uintmax_t oldSize = std::filesystem::file_size(path + ".1");
    EXPECT_LE(logSize, static_cast<uintmax_t>(kErrorLogSizeLimit));
    EXPECT_LE(oldSize, static_cast<uintmax_t>(kErrorLogSizeLimit));
    // A log is set aside only when the next entry does not fit, so the old one must be full to
    // within one entry, and a cut entry is well below 2000 octets.
    EXPECT_GT(oldSize, static_cast<uintmax_t>(kErrorLogSizeLimit) - 2000);
    // The newest entries are in the log: the long line, cut.
    const std::vector<std::string> entries = EntryLines(LogText());
    ASSERT_FALSE(entries.empty());
    EXPECT_NE(entries.back().find("bogus-long www"), std::string::npos);
    // 11 characters of "bogus-long " and 4194304 w's make 4194315; the CR LF that ends the line is
    // not counted.
    EXPECT_NE(entries.back().find(" ... (cut: 4194315 characters in all)"), std::string::npos);
}
