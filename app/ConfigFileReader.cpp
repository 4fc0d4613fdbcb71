// The configuration file reader, in plain mode (the whole file into the
// application's configuration data) and filter mode (one switch's block into
// a scratch configuration data). Bad lines go to the error log and to the
// current record's failed-command list; reading never stops at one.

#include "app/App.h"
#include "switch/ConfigFileFormat.h"
#include "app/ConfigFileReader.h"
#include "app/DecimalText.h"
#include "switch/CounterKinds.h"
#include "app/MacText.h"
#include "platform/AtomicFile.h"
#include "platform/DataFolder.h"
#include "platform/Multibyte.h"
#include "switch/SwitchData.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

using namespace configfile;

// Splits at spaces only, and runs of spaces give no empty tokens. After the token
// firmware-revision the rest of the line becomes one token: "#switch control function get
// firmware-revision 1.0 B2" gives six tokens, the last being "1.0 B2".
std::vector<std::string> SplitConfigLine(std::string_view line)
{
    std::vector<std::string> tokens;
    size_t pos = 0;
    while (pos < line.size()) {
        if (line[pos] == ' ') {
            ++pos;
            continue;
        }
        const size_t end = std::min(line.find(' ', pos), line.size());
        tokens.emplace_back(line.substr(pos, end - pos));
        pos = end;
        if (tokens.back() == "firmware-revision") {
            // pos stands on the space after the keyword, and exactly that one is dropped. At the
            // end of the line an empty token is added, so the token count that Judge tests is
            // reached either way.
            tokens.emplace_back(pos < line.size() ? line.substr(pos + 1) : std::string_view());
            break;
        }
    }
    return tokens;
}

namespace {

constexpr int32_t kCommonDataText = 2560;      // "Common data"
constexpr int32_t kNoSuchFunctionText = 2561;  // "No such function."
constexpr int32_t kCountText = 2562;           // "Insufficient or too many parameters."
constexpr int32_t kIllegalText = 2563;         // "Illegal parameter."

// The packet logs the "#log clear" line deletes, in the program's folder.
constexpr const char* kPacketLogFiles[] = {"QVR_SendLog.txt", "QVR_RecvLog.txt", "DebugLog.txt"};

// How a line was judged.
enum class Verdict { Accepted, Illegal, NoFunction, Count };

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool HasKnownModel(const SWITCHDATA& record)
{
    return record.modelName == MODEL_NAME_8PORT || record.modelName == MODEL_NAME_24PORT;
}

// The state of one read: the template and the current record; each line is
// judged to a Verdict. Runs on the caller's thread with configLock held.
class ConfigReader {
public:
    ConfigReader(CNorvelApp& app, CConfigData& data, const std::string& path, SWITCHDATA* filter,
                 int32_t ports, int32_t counterSlots)
        : app(app),
          data(data),
          path(path),
          filter(filter),
          ports(std::clamp(ports, 0, SWITCH_PORT_MAX)),
          counterSlots(std::clamp(counterSlots, 0, COUNTER_SLOT_MAX))
    {
        templ.SetDefaults();
        if (filter) {
            templ.boundToSwitch = 1;
            // In filter mode the lines ahead of the first select line land in the template, and
            // SelectLine copies them into the switch's record. In plain mode current stays null,
            // so set lines there are ignored.
            current = &templ;
        }
    }

    ~ConfigReader()
    {
        // Whatever no record took over (nothing once Finish ran) is freed here.
        if (current && current != &templ) {
            delete current->failedCommands;
            delete current;
        }
        delete templ.failedCommands;
    }

    void ReadLine(const std::string& line)
    {
        const std::vector<std::string> tokens = SplitConfigLine(line);
        const Verdict verdict = Judge(tokens);
        // A wrong parameter count is reported regardless; other refusals stay silent for lines
        // that begin with '#', so free comments in the file do not reach the error log.
        const bool report =
            (verdict == Verdict::Count) ||
            (verdict != Verdict::Accepted && !tokens.empty() && !line.empty() && line[0] != '#');
        if (report)
            Report(line, verdict);
    }

    void Finish()
    {
        // Stores the last block first, because no select line follows it to do so and the steps
        // below walk the finished list.
        FinishCurrentRecord();
        // When no block matched the filter, or the matching one was dropped, a copy of the
        // template becomes the record, so a filter read ends with at least one.
        if (filter && data.switches.empty()) {
            auto* record = new SWITCHDATA(templ);
            templ.failedCommands = nullptr;
            data.AddSwitch(record);
        }
        // The writer leaves out a VID equal to its slot number; a slot in use
        // that still holds 1 gets it back.
        for (SWITCHDATA* record : data.switches) {
            for (int32_t p = 0; p < ports; ++p) {
                const PORTSETTING& setting = record->port[p];
                const int32_t access = setting.vlanAccess;
                // Slot numbers in the file start at 1 and indexes at 0: index 4 is slot 5, so a
                // left-out VID there becomes 5. Index 0 is not touched and keeps its VID.
                if (access > 0 && access < VLAN_SLOT_COUNT && record->vlanId[access] == 1)
                    record->vlanId[access] = access + 1;
                for (int32_t slot = 1; slot < VLAN_SLOT_COUNT; ++slot)
                    if (setting.vlanTrunk[slot] != 0 && record->vlanId[slot] == 1)
                        record->vlanId[slot] = slot + 1;
            }
        }
        if (filter && !data.switches.empty())
            app.EnsureVlanNames(data.switches.front(), ports);
    }

    // The number of lines reported so far.
    int32_t Reported() const { return reported; }

private:
    // Chooses a handler by the first words. The watch and use lines are tested before current is,
    // because they belong to the whole file and count outside a switch block too.
    Verdict Judge(const std::vector<std::string>& t)
    {
        const size_t n = t.size();
        if (n == 0)
            return Verdict::Accepted;
        if (t[0] == "switch") {
            if (n >= 2 && t[1] == "control") {
                if (n >= 4 && t[2] == "watch")
                    return MonitoringLine(t);
                if (n >= 4 && t[2] == "use")
                    return n >= 5 && t[3] == "lan1" && t[4] == "on" ? Verdict::Accepted
                                                                    : Verdict::Illegal;
                // A set line outside any block (or in a skipped one) is ignored.
                if (!current)
                    return Verdict::Accepted;
                if (n < 5 || t[2] != "function" || t[3] != "set")
                    return Verdict::NoFunction;
                return FunctionLine(t);
            }
            if (n >= 2 && t[1] == "select")
                return n < 3 ? Verdict::Count : SelectLine(t[2]);
            return Verdict::NoFunction;
        }
        if (t[0] == "#switch") {
            if (n >= 6 && t[1] == "control" && t[2] == "function" && t[3] == "get" && current) {
                GetLine(t[4], t[5]);
                return Verdict::Accepted;
            }
            return Verdict::NoFunction;
        }
        if (t[0] == "vlan")
            return VlanLine(t);
        if (t[0] == "#log")
            return LogLine(t);
        return Verdict::NoFunction;
    }

    Verdict MonitoringLine(const std::vector<std::string>& t)
    {
        if (t.size() == 4 || t[3] != "interval")
            return Verdict::NoFunction;
        if (t.size() == 5)
            return Verdict::Count;
        if (!filter) {
            // An out-of-range value is replaced, not refused: 1 or 11 becomes 3, and 2 to 10 is
            // kept. The line counts as accepted, so nothing is logged.
            const auto bounded = [](int32_t v) { return v < 2 || v > 10 ? 3 : v; };
            app.configData.watchInterval = bounded(ReadDecimal(t[4]));
            app.configData.watchDownCount = bounded(ReadDecimal(t[5]));
        }
        return Verdict::Accepted;
    }

    void FinishCurrentRecord()
    {
        if (current && current != &templ) {
            // The model is judged only here, once the lines of the block have been read. After
            // AddSwitch the list owns the record, so current must let go of it.
            if (HasKnownModel(*current)) {
                data.AddSwitch(current);
            } else {
                // A block without a valid model-name line is dropped, with
                // the failed-command list only it holds.
                delete current->failedCommands;
                delete current;
            }
        }
        current = nullptr;
    }

    Verdict SelectLine(const std::string& macText)
    {
        if (!IsValidMacAddressText(macText))
            return Verdict::Illegal;
        FinishCurrentRecord();
        uint8_t mac[6] = {};
        ParseMacAddress(macText, mac);
        // FinishCurrentRecord has left current null, and it stays null through another switch's
        // block, which makes Judge ignore the set lines in it.
        if (filter && std::memcmp(mac, filter->macAddress, sizeof mac) != 0)
            return Verdict::Accepted;  // the block is skipped
        SWITCHDATA* record = nullptr;
        if (filter) {
            // The copy starts with the settings that lines ahead of the first block put into the
            // template. Both would delete the same failed-command list if the template kept its
            // pointer.
            record = new SWITCHDATA(templ);
            templ.failedCommands = nullptr;  // the list moves to the copy
        } else {
            record = new SWITCHDATA;
            record->SetDefaults();
        }
        std::memcpy(record->macAddress, mac, sizeof mac);
        record->macText = FormatMacAddress(mac);
        record->portCount = ports;
        record->counterSlots = counterSlots;
        current = record;
        return Verdict::Accepted;
    }

    // Judge calls this only with a current record. Names not listed here are passed over without a
    // report, and the model name taken here decides in FinishCurrentRecord whether the record is
    // kept.
    void GetLine(const std::string& name, const std::string& value)
    {
        if (name == "firmware-revision")
            current->firmwareRevision = CutToChars(value, kIdentityTextMax);
        else if (name == "serial-number")
            current->serialNumber = CutToChars(value, kIdentityTextMax);
        else if (name == "model-name")
            current->modelName = CutToChars(value, kIdentityTextMax);
        else if (name == "system-macaddress") {
            ParseMacAddress(value, current->macAddress);
            current->macText = FormatMacAddress(current->macAddress);
        }
    }

    Verdict FunctionLine(const std::vector<std::string>& t)
    {
        const std::string& name = t[4];
        if (name == kSystemName) {
            if (t.size() < 6)
                return Verdict::Count;
            if (!IsValidConfigName(t[5]))
                return Verdict::Illegal;
            current->systemName = CutToChars(t[5], kSystemNameMax);
            current->nameDefaulted = 1;
            return Verdict::Accepted;
        }
        const SETTINGLINE* row = FindSettingLine(name);
        // The QoS rate settings exist only on the 24-port model.
        if (!row || (row->qos && ports != 24))
            return Verdict::NoFunction;
        // Five fixed words and the value make 6; a port and an index add one each, so a port
        // setting with an index needs 8 tokens. Extra tokens are ignored. The check also keeps
        // every t[pos] below in range.
        const size_t needed =
            6 + (row->scope == Scope::Port ? 1 : 0) + (row->index != Index::None ? 1 : 0);
        if (t.size() < needed)
            return Verdict::Count;

        size_t pos = 5;
        int32_t port = 0;
        if (row->scope == Scope::Port) {
            const int64_t number = ReadDecimal(t[pos++]);
            if (number < 1 || number > ports)
                return Verdict::Illegal;
            port = static_cast<int32_t>(number) - 1;
        }
        int32_t index = 0;
        if (row->index != Index::None) {
            const int32_t number = ReadDecimal(t[pos++]);
            // The VID of slot 1 cannot be set from the file, so the lowest number is 2 there. The
            // upper bound follows the kind of index: the port count for groups, the slots of this
            // read for counters.
            const int32_t low = row->index == Index::VlanIdSlot ? 2 : 1;
            const int32_t high = row->index == Index::Group         ? ports
                                 : row->index == Index::CounterSlot ? counterSlots
                                                                    : VLAN_SLOT_COUNT;
            if (number < low || number > high)
                return Verdict::Illegal;
            index = number - 1;
        }
        int32_t stored = 0;
        if (!ReadValue(*row, t[pos], stored))
            return Verdict::Illegal;
        // The record is written only after port, index and value have all passed, so a refused
        // line leaves the settings as they were.
        row->field(*current, port, index) = stored;
        if (row->value == Value::PortNumber)
            current->mirrorDestDefaulted = 1;
        return Verdict::Accepted;
    }

    bool ReadValue(const SETTINGLINE& row, const std::string& token, int32_t& stored) const
    {
        switch (row.value) {
        case Value::Word:
            stored = row.words->CodeOf(token);
            return stored >= 0;
        case Value::Number: {
            const int32_t number = ReadDecimal(token);
            // The limits apply to the number as written, before the offset comes off: with a
            // fileOffset of 1, a written 3 is stored as 2.
            if (number < row.minValue || number > row.maxValue)
                return false;
            stored = number - row.fileOffset;
            return true;
        }
        case Value::PortNumber: {
            const int32_t number = ReadDecimal(token);
            // The model name read so far sets the limit, so in an 8-port block the model-name line
            // has to come before this one for ports 9 and up to be refused.
            const int32_t limit =
                current->modelName == MODEL_NAME_8PORT ? std::min(ports, 8) : ports;
            if (number < 1 || number > limit)
                return false;
            stored = number - 1;
            return true;
        }
        case Value::RxCounter:
            for (int32_t i = 0; i < COUNTER_NAMES_RX_COUNT; ++i)
                if (token == CounterTypeNamesRx[i]) {
                    stored = i;
                    return true;
                }
            return false;
        case Value::TxCounter:
            for (int32_t i = 0; i < COUNTER_NAMES_TX_COUNT; ++i)
                if (token == CounterTypeNamesTx[i]) {
                    stored = TxCounterIndexToType(i);
                    return true;
                }
            return false;
        }
        return false;
    }

    // Accepts lines such as "vlan lan1/1 802.1q vid=10 name=Office", which names VID 10 Office.
    // Some text must stand before the '=', but its spelling is not checked. The name goes into the
    // application's table in both read modes.
    Verdict VlanLine(const std::vector<std::string>& t)
    {
        if (t.size() < 5)
            return Verdict::Count;
        const std::string& vidToken = t[3];
        const std::string& nameToken = t[4];
        const size_t equals = nameToken.find('=');
        if (!StartsWith(t[1], "lan1/") || t[1].size() <= 5 || t[2] != "802.1q" ||
            !StartsWith(vidToken, "vid=") || vidToken.size() <= 4 || equals == std::string::npos ||
            equals == 0)
            return Verdict::Illegal;
        bool digits = false;
        const int32_t vid = ReadDecimal(std::string_view(vidToken).substr(4), &digits);
        if (!digits || vid < VLAN_ID_MIN || vid > VLAN_ID_MAX)
            return Verdict::Illegal;
        std::string name = nameToken.substr(equals + 1);
        // A name with other characters does not cost the VLAN its entry: VID 10 is then called
        // VLAN10. Illegal from the call below means that the table is full.
        if (!IsValidConfigName(name))
            name = MakeDefaultVlanName(vid);
        name = CutToChars(name, VLAN_NAME_MAX_LENGTH);
        return app.AddOrRenameVlan(vid, name.c_str(), nullptr) ? Verdict::Accepted
                                                               : Verdict::Illegal;
    }

    Verdict LogLine(const std::vector<std::string>& t)
    {
        if (t.size() >= 3 && t[1] == "send") {
            app.network.sendLogEnabled = t[2] == "on" ? 1 : 0;
            app.logSendSeen = 1;
            return Verdict::Accepted;
        }
        if (t.size() >= 3 && t[1] == "receive") {
            app.network.receiveLogEnabled = t[2] == "on" ? 1 : 0;
            app.logReceiveSeen = 1;
            return Verdict::Accepted;
        }
        if (t.size() >= 2 && t[1] == "clear") {
            app.logClearSeen = 1;
            const std::string folder = platform::GetExecutableFolder();
            // With an empty folder the names would be relative to the current directory, so
            // nothing is deleted then.
            if (!folder.empty())
                for (const char* name : kPacketLogFiles)
                    ::unlink((folder + name).c_str());  // a file that cannot go stays
            return Verdict::Accepted;
        }
        return Verdict::NoFunction;
    }

    // Logs the refused line under the current record's address, or as common data when there is
    // none, and attaches it to that record. The count goes to NoteRead, which ignores a read with
    // 0 refused lines.
    void Report(const std::string& line, Verdict verdict)
    {
        ++reported;
        const int32_t textId = verdict == Verdict::NoFunction ? kNoSuchFunctionText
                               : verdict == Verdict::Count    ? kCountText
                                                              : kIllegalText;
        const std::string switchText = current ? FormatMacAddress(current->macAddress)
                                               : app.LoadLocalizedString(kCommonDataText);
        app.WriteErrorLog(switchText, line, app.LoadLocalizedString(textId));
        if (current) {
            current->configPath = path;
            AppendFailedCommand(*current, line);
        }
    }

    CNorvelApp& app;
    CConfigData& data;
    const std::string& path;
    SWITCHDATA* filter;
    const int32_t ports;
    const int32_t counterSlots;
    SWITCHDATA templ;
    // Null outside a block and in a skipped one, &templ ahead of the first block in filter mode,
    // otherwise a heap record owned here until FinishCurrentRecord hands it over or deletes it.
    SWITCHDATA* current = nullptr;
    int32_t reported = 0;
};

}  // namespace

int32_t CNorvelApp::ReadConfigFile(CConfigData& data, const std::string& path, SWITCHDATA* filter,
                                   int32_t portCount, int32_t counterSlots,
                                   platform::FILEFAULT* fault)
{
    // The read changes the application's table and, in plain mode, its
    // records: no save may see them half done.
    platform::Lock lock(configLock);
    // Comes before the file is opened, so after a failed read data holds the defaults and no
    // records, and the result is 0.
    data.Reset();
    std::string content;
    if (!platform::ReadFileContent(path, content, fault)) {
        lastError.Set(ERR_FILE_OPEN_FAILED, path);
        return 0;
    }
    ConfigReader reader(*this, data, path, filter, portCount, counterSlots);
    // One conversion of the whole file (one converter per read, not per
    // line); line-end octets pass through either code page unchanged.
    const std::string text =
        platform::MultibyteToUtf8(content, platform::CodepageForLanguage(language));
    // A line ends at CR LF, LF or a lone CR: a file saved with old Macintosh
    // line ends would otherwise read as one long line.
    size_t start = 0;
    // The text a CR LF CR LF b gives the lines "a", "" and "b": an LF right after a CR is skipped
    // as part of the same line end. Judge accepts the empty line.
    while (start < text.size()) {
        const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        reader.ReadLine(text.substr(start, end - start));
        start = end + 1;
        if (end < text.size() && text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
    reader.Finish();
    // Gets the octets as read, not the converted text, because they are compared with the
    // fingerprint of the octets last written.
    configBackup.NoteRead(path, content, reader.Reported());
    return 1;
}

int32_t CNorvelApp::LoadConfigFile(platform::FILEFAULT* fault)
{
    platform::MakeFolderPath(platform::GetDataFolder());
    // A null filter selects plain mode. 24 ports are passed for the whole file, although it may
    // hold blocks of both models; FunctionLine also demands 24 before it takes a QoS rate setting.
    return ReadConfigFile(configData, GetConfigFilePath(), nullptr, 24, 5, fault);
}
