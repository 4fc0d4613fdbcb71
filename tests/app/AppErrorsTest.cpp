#include "AppTestSupport.h"

#include "app/App.h"
#include "platform/Multibyte.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Splits on CR LF; a bare LF stays inside its line, so a missing CR shows.
std::vector<std::string> CrLfLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t pos; (pos = text.find("\r\n", start)) != std::string::npos; start = pos + 2)
        lines.push_back(text.substr(start, pos - start));
    lines.push_back(text.substr(start));
    return lines;
}

bool LooksLikeDate(const std::string& text)
{
    // yyyy/mm/dd hh:mm:ss
    static const std::string shape = "dddd/dd/dd dd:dd:dd";
    if (text.size() != shape.size())
        return false;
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
    struct Case {
        const char* name;
        int32_t language;
        int32_t code;
        const char* detail;
        const char* expected;
    };
    const Case cases[] = {
        {"out of range puts the detail on a new line", 0, 10, "Input VLAN ID for the value from 1 to 4094.",
         "Data is out of range.\n(Input VLAN ID for the value from 1 to 4094.)"},
        {"device search hides the detail in English", 0, 44, "no permission", "Failed to search network device."},
        {"device search shows it in Japanese", 1, 44, "no permission",
         "ネットワークデバイスの検索に失敗しました。 (no permission)"},
        {"device open in Japanese", 1, 46, "eth0", "ネットワークデバイスを開けません。 (eth0)"},
        {"transmit in Japanese", 1, 48, "x", "送信エラーが発生しました。 (x)"},
        {"illegal speed in Japanese has no placeholder", 1, 28, "9", "速度の値が不正です。"},
        {"illegal speed in English", 0, 28, "9", "Speed value is illegal (9)."},
        {"port number", 0, 25, "Input port number for the value from 1 to 8.",
         "Port number is incorrect (Input port number for the value from 1 to 8.)."},
        {"file open ignores its detail", 0, 6, "/tmp/x/config_qvr.txt", "Failed to open file."},
        {"bad function info ignores its detail", 0, 24, "port-sped", "Incorrect function information."},
        {"a detail with a conversion is taken as text", 0, 26, "%s%d%n", "Counter number is incorrect (%s%d%n)."},
        {"code 0", 0, 0, "", "Unknown error code (0)."},
        {"code 52", 0, 52, "", "Unknown error code (52)."},
        {"code -1 keeps its sign", 0, -1, "", "Unknown error code (-1)."},
        {"unknown code in Japanese", 1, 99, "", "不明なエラーコードです (99)。"},
        {"last code", 0, 51, "", "Failed to generate configuration reflection thread."},
        {"first code", 0, 1, "", "Memory exhausted."},
    };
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
    ASSERT_EQ(theApp.WriteErrorLog("00:11:22:AA:BB:CC", "switch control function set port-use 9 off",
                                   "Illegal parameter."),
              1);
    ASSERT_EQ(theApp.WriteErrorLog("Common data", "bogus", "No such function."), 1);
    EXPECT_EQ(theApp.GetErrorLogPath(), dataDir + "/error_log.txt");

    const std::vector<std::string> lines = CrLfLines(LogText());
    ASSERT_EQ(lines.size(), 11u);  // two entries of five lines, then the end after the last CR LF
    const char* prefix = "Execution date: ";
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
    ASSERT_EQ(platform::MakeFolderPath(dataDir), 1);
    WriteFile(dataDir + "/error_log.txt", "older run\r\n\r\n");
    ASSERT_EQ(theApp.WriteErrorLog("a", "b", "c"), 1);
    const std::string log = LogText();
    EXPECT_EQ(log.rfind("older run\r\n\r\nExecution date: ", 0), 0u) << log;
}

TEST_F(ErrorLog, JapaneseLabelsAreWrittenInShiftJis)
{
    theApp.language = 1;
    ASSERT_EQ(theApp.WriteErrorLog("共通データ", "cmd", "パラメーターが不正です。"), 1);
    const std::string bytes = LogText();
    // "実行日時:" in code page 932.
    EXPECT_EQ(bytes.rfind("\x8E\xC0\x8D\x73\x93\xFA\x8E\x9E:", 0), 0u);
    const std::vector<std::string> lines = CrLfLines(platform::MultibyteToUtf8(bytes, platform::Codepage::Cp932));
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
    const auto writer = [](const std::string& who) {
        for (int i = 0; i < kEntries; ++i)
            theApp.WriteErrorLog(who, who + " command " + std::to_string(i), who + " description");
    };
    std::thread first(writer, "AA:AA:AA:AA:AA:AA");
    std::thread second(writer, "BB:BB:BB:BB:BB:BB");
    first.join();
    second.join();

    const std::vector<std::string> lines = CrLfLines(LogText());
    ASSERT_EQ(lines.size(), 2u * kEntries * 5 + 1);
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
