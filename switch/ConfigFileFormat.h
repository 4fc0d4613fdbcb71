#pragma once
// The grammar of the configuration file that the writer and the reader share:
// the keywords, the value words of every setting and the table of setting
// lines, one row per protocol function in the order the writer writes them.
// Constant data only; any thread may read it.

#include "switch/SwitchData.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace configfile {

// The words of one setting: the stored code is the index of its word; a null
// entry has no word. otherWord is what the writer writes for a code without a
// word (the reader refuses it).
struct WORDLIST {
    const char* const* words;
    int32_t count;
    const char* otherWord;

    // The word of a stored code, or otherWord.
    const char* WordOf(int32_t code) const
    {
        return code >= 0 && code < count && words[code] ? words[code] : otherWord;
    }
    // The code of a word, or -1 when it is not one of the words.
    int32_t CodeOf(std::string_view word) const
    {
        for (int32_t i = 0; i < count; ++i)
            if (words[i] && word == words[i])
                return i;
        return -1;
    }
};

// Whether a line carries a port number.
enum class Scope : uint8_t { Switch, Port };

// The second number of a line after the port (or the first for a switch):
// which table position it names, and the range the reader allows.
enum class Index : uint8_t {
    None,
    VlanIdSlot,   // vlan-id: slots 1 to 256 written, 2 to 256 read (slot 1 holds VLAN 1)
    VlanSlot,     // VLAN slot 1 to 256
    Group,        // multiple-VLAN group 1 to the number of ports
    CounterSlot,  // counter slot 1 to the number of counter slots
};

// How the value token is written and read.
enum class Value : uint8_t {
    Word,        // a word of the row's list
    Number,      // a decimal number minValue to maxValue on file; stored = file - fileOffset
    PortNumber,  // a 1-based port number; stored 0-based
    RxCounter,   // a receive counter name; stored kind = its position
    TxCounter,   // a send counter name; stored kind by TxCounterIndexToType
};

struct SETTINGLINE {
    const char* name;  // the protocol function
    Scope scope;
    Index index;
    Value value;
    const WORDLIST* words;  // Value::Word only
    int32_t minValue;       // Value::Number: range of the file value
    int32_t maxValue;
    int32_t fileOffset;  // Value::Number: file value = stored value + fileOffset
    int32_t qos;         // 1: 24-port QoS rate setting (QoS block)
    // The stored value the line is about.
    int32_t& (*field)(SWITCHDATA& record, int32_t port, int32_t index);
    // Whether the writer writes the line for this value.
    bool (*written)(const SWITCHDATA& record, int32_t port, int32_t index, int32_t value);
};

inline constexpr const char* kOnOff[] = {"off", "on"};
inline constexpr const char* kBrightness[] = {"normal", "economy"};
inline constexpr const char* kPortSpeed[] = {nullptr,   "auto",    "10-hdx",  "10-fdx",
                                             "100-hdx", "100-fdx", "1000-fdx"};
inline constexpr const char* kPortMode[] = {"access", "trunk", "hybrid"};
inline constexpr const char* kJoinLeave[] = {"leave", "join"};
inline constexpr const char* kRemarkType[] = {"off", "af", "cs"};
inline constexpr const char* kRemarkClass[] = {"off", "class1", "class2", "class3", "class4"};
inline constexpr const char* kSpeedUnit[] = {"128k", "1m", "10m", "32m"};
inline constexpr const char* kLinkdown[] = {"none", "linkdown", "linkdown-recovery"};

inline constexpr WORDLIST OnOffWords{kOnOff, 2, "off"};
inline constexpr WORDLIST BrightnessWords{kBrightness, 2, "normal"};
inline constexpr WORDLIST PortSpeedWords{kPortSpeed, 7, ""};
inline constexpr WORDLIST PortModeWords{kPortMode, 3, "???"};
inline constexpr WORDLIST JoinLeaveWords{kJoinLeave, 2, "leave"};
inline constexpr WORDLIST RemarkTypeWords{kRemarkType, 3, "???"};
inline constexpr WORDLIST RemarkClassWords{kRemarkClass, 5, "???"};
inline constexpr WORDLIST SpeedUnitWords{kSpeedUnit, 4, "???"};
inline constexpr WORDLIST LinkdownWords{kLinkdown, 3, "???"};

// Conditions of the writer.
template <int32_t Default>
bool NotDefault(const SWITCHDATA&, int32_t, int32_t, int32_t value)
{
    return value != Default;
}
inline bool IsOne(const SWITCHDATA&, int32_t, int32_t, int32_t value)
{
    return value == 1;
}
inline bool VlanIdWritten(const SWITCHDATA&, int32_t, int32_t slot, int32_t value)
{
    return value != 1 && value != slot + 1;
}
inline bool RxCounterWritten(const SWITCHDATA&, int32_t, int32_t slot, int32_t value)
{
    return value != CounterTypeDefaultRx[slot];
}
inline bool TxCounterWritten(const SWITCHDATA&, int32_t, int32_t slot, int32_t value)
{
    return value != CounterTypeDefaultTx[slot];
}
inline bool RecoveryTimerWritten(const SWITCHDATA& record, int32_t, int32_t, int32_t value)
{
    return value != 300 && LoadSharedInt(record.loopDetectLinkdown) == LINKDOWN_RECOVERY;
}

// The model's default mirroring destination: by model code, else by name.
inline int32_t DefaultMirroringDest(const SWITCHDATA& record)
{
    if (record.modelCode == MODEL_24PORT)
        return 23;
    if (record.modelCode == MODEL_8PORT)
        return 7;
    const std::string model = record.modelName.Get();
    return model == MODEL_NAME_8PORT ? 7 : model == MODEL_NAME_24PORT ? 23 : 0;
}
inline bool MirroringDestWritten(const SWITCHDATA& record, int32_t, int32_t, int32_t value)
{
    return value != DefaultMirroringDest(record);
}

#define QVR_SWITCH_FIELD(member) \
    [](SWITCHDATA& d, int32_t, int32_t) -> int32_t& { return d.member; }
#define QVR_PORT_FIELD(member) \
    [](SWITCHDATA& d, int32_t p, int32_t) -> int32_t& { return d.port[p].member; }
#define QVR_PORT_ARRAY(member) \
    [](SWITCHDATA& d, int32_t p, int32_t i) -> int32_t& { return d.port[p].member[i]; }

// Every setting line after system-name, in the writer's order.
inline constexpr SETTINGLINE SettingLines[] = {
    {"energy-saving", Scope::Switch, Index::None, Value::Word, &OnOffWords, 0, 0, 0, 0,
     QVR_SWITCH_FIELD(energySaving), NotDefault<0>},
    {"led-brightness", Scope::Switch, Index::None, Value::Word, &BrightnessWords, 0, 0, 0, 0,
     QVR_SWITCH_FIELD(ledBrightness), NotDefault<0>},
    {"port-speed", Scope::Port, Index::None, Value::Word, &PortSpeedWords, 0, 0, 0, 0,
     QVR_PORT_FIELD(portSpeed), NotDefault<1>},
    {"port-use", Scope::Port, Index::None, Value::Word, &OnOffWords, 0, 0, 0, 0,
     QVR_PORT_FIELD(portUse), NotDefault<1>},
    {"port-auto-crossover", Scope::Port, Index::None, Value::Word, &OnOffWords, 0, 0, 0, 0,
     QVR_PORT_FIELD(autoCrossover), NotDefault<1>},
    {"port-speed-downshift", Scope::Port, Index::None, Value::Word, &OnOffWords, 0, 0, 0, 0,
     QVR_PORT_FIELD(speedDownshift), NotDefault<1>},
    {"port-flow-control", Scope::Port, Index::None, Value::Word, &OnOffWords, 0, 0, 0, 0,
     QVR_PORT_FIELD(flowControl), NotDefault<0>},
    {"vlan-id", Scope::Switch, Index::VlanIdSlot, Value::Number, nullptr, 1, 4094, 0, 0,
     [](SWITCHDATA& d, int32_t, int32_t i) -> int32_t& { return d.vlanId[i]; }, VlanIdWritten},
    {"vlan-port-mode", Scope::Port, Index::None, Value::Word, &PortModeWords, 0, 0, 0, 0,
     QVR_PORT_FIELD(vlanPortMode), NotDefault<0>},
    {"vlan-access", Scope::Port, Index::None, Value::Number, nullptr, 1, 256, 1, 0,
     QVR_PORT_FIELD(vlanAccess), NotDefault<0>},
    {"vlan-trunk", Scope::Port, Index::VlanSlot, Value::Word, &JoinLeaveWords, 0, 0, 0, 0,
     QVR_PORT_ARRAY(vlanTrunk), NotDefault<0>},
    {"vlan-multiple-use", Scope::Switch, Index::None, Value::Word, &OnOffWords, 0, 0, 0, 0,
     QVR_SWITCH_FIELD(vlanMultipleUse), NotDefault<0>},
    {"vlan-multiple", Scope::Port, Index::Group, Value::Word, &JoinLeaveWords, 0, 0, 0, 0,
     QVR_PORT_ARRAY(vlanMultiple), NotDefault<0>},
    {"qos-dscp-remark-type", Scope::Port, Index::None, Value::Word, &RemarkTypeWords, 0, 0, 0, 0,
     QVR_PORT_FIELD(dscpRemarkType), NotDefault<0>},
    {"qos-dscp-remark-class", Scope::Port, Index::None, Value::Word, &RemarkClassWords, 0, 0, 0, 0,
     QVR_PORT_FIELD(dscpRemarkClass), NotDefault<0>},
    {"qos-speed-unit", Scope::Switch, Index::None, Value::Word, &SpeedUnitWords, 0, 0, 0, 1,
     QVR_SWITCH_FIELD(qosSpeedUnit), NotDefault<3>},
    {"qos-policing-use", Scope::Port, Index::None, Value::Word, &OnOffWords, 0, 0, 0, 1,
     QVR_PORT_FIELD(policingUse), NotDefault<0>},
    {"qos-policing-speed", Scope::Port, Index::None, Value::Number, nullptr, 1, 31, 0, 1,
     QVR_PORT_FIELD(policingSpeed), NotDefault<1>},
    {"qos-shaping-use", Scope::Port, Index::None, Value::Word, &OnOffWords, 0, 0, 0, 1,
     QVR_PORT_FIELD(shapingUse), NotDefault<0>},
    {"qos-shaping-speed", Scope::Port, Index::None, Value::Number, nullptr, 1, 31, 0, 1,
     QVR_PORT_FIELD(shapingSpeed), NotDefault<1>},
    {"mirroring-use", Scope::Switch, Index::None, Value::Word, &OnOffWords, 0, 0, 0, 0,
     QVR_SWITCH_FIELD(mirroringUse), NotDefault<0>},
    {"mirroring-dest", Scope::Switch, Index::None, Value::PortNumber, nullptr, 0, 0, 1, 0,
     QVR_SWITCH_FIELD(mirroringDest), MirroringDestWritten},
    {"mirroring-src-rx", Scope::Port, Index::None, Value::Word, &OnOffWords, 0, 0, 0, 0,
     QVR_PORT_FIELD(mirroringSrcRx), IsOne},
    {"mirroring-src-tx", Scope::Port, Index::None, Value::Word, &OnOffWords, 0, 0, 0, 0,
     QVR_PORT_FIELD(mirroringSrcTx), IsOne},
    {"counter-frame-rx-type", Scope::Port, Index::CounterSlot, Value::RxCounter, nullptr, 0, 0, 0,
     0, QVR_PORT_ARRAY(counterRxType), RxCounterWritten},
    {"counter-frame-tx-type", Scope::Port, Index::CounterSlot, Value::TxCounter, nullptr, 0, 0, 0,
     0, QVR_PORT_ARRAY(counterTxType), TxCounterWritten},
    {"loopdetect-count", Scope::Switch, Index::None, Value::Number, nullptr, 3, 65535, 0, 0,
     QVR_SWITCH_FIELD(loopDetectCount), NotDefault<3>},
    {"loopdetect-time", Scope::Switch, Index::None, Value::Number, nullptr, 2, 60, 0, 0,
     QVR_SWITCH_FIELD(loopDetectTime), NotDefault<3>},
    {"loopdetect-linkdown", Scope::Switch, Index::None, Value::Word, &LinkdownWords, 0, 0, 0, 0,
     QVR_SWITCH_FIELD(loopDetectLinkdown), NotDefault<0>},
    {"loopdetect-recovery-timer", Scope::Switch, Index::None, Value::Number, nullptr, 1, 86400, 0,
     0, QVR_SWITCH_FIELD(loopDetectRecoveryTimer), RecoveryTimerWritten},
    {"loopdetect-port-use", Scope::Port, Index::None, Value::Word, &OnOffWords, 0, 0, 0, 0,
     QVR_PORT_FIELD(loopDetectUse), NotDefault<1>},
};

#undef QVR_SWITCH_FIELD
#undef QVR_PORT_FIELD
#undef QVR_PORT_ARRAY

inline constexpr const char* kSystemName = "system-name";
inline constexpr const char* kSetPrefix = "switch control function set";
inline constexpr const char* kGetPrefix = "#switch control function get";
inline constexpr int32_t kSystemNameMax = 32;
inline constexpr int32_t kIdentityTextMax = 64;

// The row of a function name, or null.
inline const SETTINGLINE* FindSettingLine(std::string_view name)
{
    for (const SETTINGLINE& row : SettingLines)
        if (name == row.name)
            return &row;
    return nullptr;
}

// At most max characters of a UTF-8 text (never cut inside a character).
inline std::string CutToChars(const std::string& text, size_t max)
{
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (chars++ == max)
            return text.substr(0, i);
    }
    return text;
}

// The configuration file's name in the data folder.
inline constexpr const char* kConfigFileName = "config_qvr.txt";

}  // namespace configfile
