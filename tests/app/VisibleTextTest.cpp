// Control characters in texts from switches: the stand-ins, and that neither
// the configuration file nor the error log receives one raw while the record
// keeps the text as it came.

#include "AppTestSupport.h"
#include "ConfigTestSupport.h"

#include "app/App.h"
#include "app/VisibleText.h"
#include "switch/SwitchData.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The first octet that a terminal would act on: a C0 control other than the
// CR LF line ends, DEL, or a C1 control (raw in Latin-1, or as UTF-8).
size_t FindRawControl(const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        const bool lineEnd = (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ||
                             (c == '\n' && i > 0 && bytes[i - 1] == '\r');
        if ((c < 0x20 && !lineEnd) || (c >= 0x7F && c <= 0x9F))
            return i;
    }
    return std::string::npos;
}

}  // namespace

TEST(VisibleText, ControlCharactersBecomeCaretStandIns)
{
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"plain text is unchanged", "QVR4300-24G_SN 1.0", "QVR4300-24G_SN 1.0"},
        {"escape sequence", "\x1b[2J\x1b]0;x\x07", "^[[2J^[]0;x^G"},
        {"tab, NUL and DEL", std::string("a\tb\0c\x7f", 6), "a^Ib^@c^?"},
        {"line ends", "a\r\nb", "a^M^Jb"},
        {"C1 controls in UTF-8",
         "\xc2\x9b"
         "31m\xc2\x80",
         "M-^[31mM-^@"},
        {"other non-ASCII letters stay", "caf\xc3\xa9 \xc2\xa0 \xe7\x89\x88",
         "caf\xc3\xa9 \xc2\xa0 \xe7\x89\x88"},
        {"a lone lead octet at the end stays", "x\xc2", "x\xc2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VisibleText(c.text), c.shown) << c.name;
}

class ControlCharacters : public AppDataTest {};

TEST_F(ControlCharacters, ConfigurationFileGetsStandInsAndTheRecordKeepsItsOctets)
{
    const std::string serial = "SN\x1b[31m\x07";
    const std::string firmware = "1.0\tbeta\x7f\xc2\x9b";
    SWITCHDATA* record = MakeRecord("QVR4300-24G", serial.c_str(), kMacA, firmware.c_str());
    theApp.configData.AddSwitch(record);
    ASSERT_EQ(theApp.SaveConfigFile(), 1);
    const std::string path = dataDir + "/config_qvr.txt";
    const std::string first = ReadFile(path);
    EXPECT_EQ(FindRawControl(first), std::string::npos) << first;
    EXPECT_NE(first.find("\r\n#SN^[[31m^G\r\n"), std::string::npos) << first;
    EXPECT_NE(first.find("get serial-number SN^[[31m^G\r\n"), std::string::npos) << first;
    EXPECT_NE(first.find("get firmware-revision 1.0^Ibeta^?M-^[\r\n"), std::string::npos) << first;
    // The derived system name holds the same octets and is not written.
    EXPECT_EQ(first.find("system-name"), std::string::npos) << first;
    EXPECT_EQ(record->serialNumber.Get(), serial);
    EXPECT_EQ(record->firmwareRevision.Get(), firmware);

    // Read back and saved again, the file stays the same.
    ASSERT_EQ(theApp.LoadConfigFile(), 1);
    EXPECT_EQ(LogText(), "");
    ASSERT_EQ(theApp.SaveConfigFile(), 1);
    EXPECT_EQ(ReadFile(path), first);
}

TEST_F(ControlCharacters, LongIdentityTextsStayTheSameFromTheSecondSaveOn)
{
    // 64 characters, each control one growing to two on the file.
    const std::string firmware = std::string(60, 'f') + "\x1b\x1b\x1b\x1b";
    theApp.configData.AddSwitch(MakeRecord("QVR4300-8G", "S", kMacB, firmware.c_str()));
    ASSERT_EQ(theApp.SaveConfigFile(), 1);
    const std::string path = dataDir + "/config_qvr.txt";
    const std::string first = ReadFile(path);
    EXPECT_NE(first.find("firmware-revision " + std::string(60, 'f') + "^[^[\r\n"),
              std::string::npos)
        << first;
    ASSERT_EQ(theApp.LoadConfigFile(), 1);
    ASSERT_EQ(theApp.SaveConfigFile(), 1);
    EXPECT_EQ(ReadFile(path), first);
}

TEST_F(ControlCharacters, ErrorLogGetsStandInsAndDescriptionLinesEndInCrLf)
{
    ASSERT_EQ(
        theApp.WriteErrorLog("00:11:22:33:44:55\x1b[8m",
                             "switch control function set system-name QVR4300-8G_\x1b]0;owned\x07",
                             "Data is out of range.\n(\x9b\xc2\x9b"
                             "2J)"),
        1);
    const std::string log = LogText();
    EXPECT_EQ(FindRawControl(log), std::string::npos) << log;
    EXPECT_NE(log.find("\r\nSwitch: 00:11:22:33:44:55^[[8m\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\r\nExecuted command: switch control function set system-name "
                       "QVR4300-8G_^[]0;owned^G\r\n"),
              std::string::npos)
        << log;
    // The message's own line feed is a line end; the invalid octet 0x9B
    // becomes '?' on the way to Latin-1.
    EXPECT_NE(log.find("\r\nError description: Data is out of range.\r\n(?M-^[2J)\r\n\r\n"),
              std::string::npos)
        << log;
}

TEST_F(ControlCharacters, ReaderRefusingALineWithControlsLogsItVisibly)
{
    const std::string path = dataDir + "/config_qvr.txt";
    ASSERT_EQ(platform::MakeFolderPath(dataDir), 1);
    WriteFile(path, "hello \x1b[31mworld\x07\r\n");
    ASSERT_EQ(theApp.LoadConfigFile(), 1);
    const std::string log = LogText();
    EXPECT_EQ(FindRawControl(log), std::string::npos) << log;
    EXPECT_NE(log.find("Executed command: hello ^[[31mworld^G\r\n"), std::string::npos) << log;
}
