// The configuration file writer: the application's monitoring settings,
// VLAN-name table and packet-log switches, then one block per stored switch
// with every setting that differs from its factory default.

#include "app/App.h"
#include "app/VisibleText.h"
#include "switch/ConfigFileFormat.h"
#include "switch/CounterKinds.h"
#include "platform/AtomicFile.h"
#include "platform/DataFolder.h"
#include "platform/Multibyte.h"
#include "platform/StringTable.h"
#include "switch/SwitchData.h"

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace configfile;

namespace {

// "The configuration file %s could not be saved: %s. ..."
constexpr int32_t kSaveFailedText = 2580;

// A text as one token run of a line: line breaks in a stored text would split
// the line and let the text inject lines of its own, so they become blanks;
// other control characters (a switch may send ESC sequences) become their
// visible stand-ins, so that showing the file replays nothing.
std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return VisibleText(text);
}

// An identity text as the file holds it: one line, and no longer than the
// reader keeps (a stand-in is longer than its character), so that the next
// save writes the same line again.
std::string IdentityText(const std::string& text)
{
    return CutToChars(OneLine(text), kIdentityTextMax);
}

std::string Hex8(int32_t value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08x", static_cast<uint32_t>(value));
    return buffer;
}

bool HasKnownModel(const SWITCHDATA& record)
{
    return record.modelName == MODEL_NAME_8PORT || record.modelName == MODEL_NAME_24PORT;
}

// The QoS rate lines go with the 24-port model, and with an 8-port record
// only while no discovered switch is bound to it.
bool WritesQosBlock(const SWITCHDATA& record)
{
    return record.modelName == MODEL_NAME_24PORT ||
           (record.modelName == MODEL_NAME_8PORT && record.boundToSwitch == 0);
}

// Builds the text of one file; every line ends in CR LF.
class ConfigTextBuilder {
public:
    void Line(const std::string& text)
    {
        out += text;
        out += "\r\n";
    }
    const std::string& Text() const { return out; }

private:
    std::string out;
};

std::string ValueText(const SETTINGLINE& row, int32_t value)
{
    switch (row.value) {
    case Value::Word:
        return row.words->WordOf(value);
    case Value::Number:
    case Value::PortNumber:
        return std::to_string(static_cast<int64_t>(value) + row.fileOffset);
    case Value::RxCounter:
        return value >= 0 && value < COUNTER_NAMES_RX_COUNT ? CounterTypeNamesRx[value] : "???";
    case Value::TxCounter:
        return CounterTypeNamesTx[TxCounterTypeToIndex(static_cast<uint32_t>(value))];
    }
    return "???";
}

int32_t IndexCount(Index index, int32_t ports, int32_t counterSlots)
{
    switch (index) {
    case Index::None:
        return 1;
    case Index::VlanIdSlot:
    case Index::VlanSlot:
        return VLAN_SLOT_COUNT;
    case Index::Group:
        return ports;
    case Index::CounterSlot:
        return counterSlots;
    }
    return 0;
}

// The record may be another switch's record in use whose push writes it
// meanwhile: every setting is read whole.
void WriteSwitchBlock(ConfigTextBuilder& text, SWITCHDATA& record)
{
    const std::string mac = FormatMacAddress(record.macAddress);
    const std::string serial = IdentityText(record.serialNumber.Get());
    const std::string model = IdentityText(record.modelName.Get());
    text.Line("#");
    text.Line("#" + mac);
    text.Line("#" + serial);
    text.Line("#[" + Hex8(record.settingsChecksum) + "]");
    text.Line("#");
    text.Line("");
    text.Line("switch select " + mac);
    const std::string get = kGetPrefix;
    text.Line(get + " firmware-revision " + IdentityText(record.firmwareRevision.Get()));
    text.Line(get + " serial-number " + serial);
    text.Line(get + " model-name " + model);

    const std::string set = kSetPrefix;
    const std::string name = record.systemName.Get();
    if (!name.empty() &&
        name != DefaultSystemName(record.modelName.Get(), record.serialNumber.Get()))
        text.Line(set + " " + kSystemName + " " + OneLine(name));

    const int32_t ports = std::clamp(record.portCount.load(), 0, SWITCH_PORT_MAX);
    const int32_t counterSlots = std::clamp(record.counterSlots.load(), 0, COUNTER_SLOT_MAX);
    const bool qos = WritesQosBlock(record);
    for (const SETTINGLINE& row : SettingLines) {
        if (row.qos && !qos)
            continue;
        const int32_t portRuns = row.scope == Scope::Port ? ports : 1;
        const int32_t indexRuns = IndexCount(row.index, ports, counterSlots);
        for (int32_t p = 0; p < portRuns; ++p) {
            for (int32_t i = 0; i < indexRuns; ++i) {
                const int32_t value = LoadSharedInt(row.field(record, p, i));
                if (!row.written(record, p, i, value))
                    continue;
                std::string line = set;
                line.append(" ").append(row.name);
                if (row.scope == Scope::Port)
                    line.append(" ").append(std::to_string(p + 1));
                if (row.index != Index::None)
                    line.append(" ").append(std::to_string(i + 1));
                line.append(" ").append(ValueText(row, value));
                text.Line(line);
            }
        }
    }
}

}  // namespace

std::string CNorvelApp::GetConfigFilePath()
{
    return platform::GetDataFolder() + kConfigFileName;
}

int32_t CNorvelApp::WriteConfigFile(CConfigData& data, const std::string& path)
{
    return WriteConfigFile(data, path, lastError);
}

int32_t CNorvelApp::WriteConfigFile(CConfigData& data, const std::string& path, ERRORINFO& error,
                                    platform::FILEFAULT* fault)
{
    // One save at a time, and no change of the table or the record list while
    // the text is built.
    platform::Lock lock(configLock);
    ConfigTextBuilder text;
    text.Line("switch control watch interval " + std::to_string(data.watchInterval) + " " +
              std::to_string(data.watchDownCount));
    text.Line("switch control use lan1 on");

    // The VLAN-name table is always the application's own.
    const int32_t vlanCount = std::clamp(configData.vlanCount, 0, VLAN_NAME_TABLE_SIZE);
    for (int32_t i = 0; i < vlanCount; ++i) {
        const TAGVLANINFO& entry = configData.vlanNames[i];
        if (i == 0 && entry.name == "default")
            continue;
        text.Line("vlan lan1/" + std::to_string(i) + " 802.1q vid=" + std::to_string(entry.vid) +
                  " name=" + OneLine(entry.name));
    }

    if (logSendSeen)
        text.Line(std::string("#log send ") + (network.sendLogEnabled == 1 ? "on" : "off"));
    if (logReceiveSeen)
        text.Line(std::string("#log receive ") + (network.receiveLogEnabled == 1 ? "on" : "off"));
    if (logClearSeen)
        text.Line("#log clear");

    for (SWITCHDATA* record : data.switches) {
        text.Line("");
        if (!record || !HasKnownModel(*record))
            continue;
        NormalizeSwitchData(*record);
        WriteSwitchBlock(text, *record);
    }

    const std::string bytes =
        platform::Utf8ToMultibyte(text.Text(), platform::CodepageForLanguage(language));
    // Lines the reader refused in the file are not lost by this rewrite.
    if (!configBackup.KeepBeforeRewrite(*this, path, fault)) {
        error.Set(ERR_FILE_OPEN_FAILED, CConfigBackup::BackupPathOf(path));
        return 0;
    }
    if (!platform::ReplaceFileContent(path, bytes, fault)) {
        error.Set(ERR_FILE_OPEN_FAILED, path);
        return 0;
    }
    configBackup.NoteWritten(path, bytes);
    return 1;
}

int32_t CNorvelApp::SaveConfigFile()
{
    return SaveConfigFile(lastError);
}

int32_t CNorvelApp::SaveConfigFile(ERRORINFO& error)
{
    std::string reason;
    return SaveConfigFile(error, reason);
}

int32_t CNorvelApp::SaveConfigFile(ERRORINFO& error, std::string& reason)
{
    platform::Lock lock(configLock);
    const std::string path = GetConfigFilePath();
    // A file that could not be read at start holds settings this run does
    // not have: it is never written over.
    if (!configFileHeld.empty()) {
        error.Set(ERR_FILE_OPEN_FAILED, path);
        reason = configFileHeld;
        configSaveNotice.Failed();
        return 0;
    }
    // The folder's creation is not checked: the write decides.
    platform::MakeFolderPath(platform::GetDataFolder());
    platform::FILEFAULT fault;
    if (WriteConfigFile(configData, path, error, &fault)) {
        configSaveNotice.Succeeded();
        return 1;
    }
    reason = DescribeFileFault(fault);
    configSaveNotice.Failed();
    return 0;
}

int32_t CNorvelApp::SaveConfigFileInBackground()
{
    ERRORINFO error;
    std::string reason;
    if (SaveConfigFile(error, reason))
        return 1;
    // The path that failed is the file's or its backup copy's.
    TellConfigFileProblem(FormatText(LoadLocalizedString(kSaveFailedText), {error.text, reason}),
                          ConfigFileProblemCause(error.text, reason));
    return 0;
}
