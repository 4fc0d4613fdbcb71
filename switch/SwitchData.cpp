/*
 * Copies, resets and normalises the record of one switch, and looks up the model and QoS speed
 * tables behind it. Copying runs through compile-time field tables, so each plain int moves by one
 * atomic load and one atomic store while each text takes its own lock; a copy is therefore whole
 * field by field, not a snapshot of the record. A reset builds its defaults in a private record
 * and assigns that over the one in use. Normalisation then fills in the system name and mirroring
 * destination once, steered by two flags that a reset clears.
 */
#include "switch/SwitchData.h"

#include "switch/SwitchHost.h"

#include <cstddef>
#include <cstdio>
#include <memory>

namespace {

// One field copied whole: a shared int through one load and one store, an
// array element by element, any other field by its own copy (the atomic
// fields, the texts, configPath, the list pointer and the MAC octets).
void CopyWhole(int32_t& to, const int32_t& from)
{
    // Being no template, this overload wins for a plain int32_t, also for the int elements the
    // array overload hands on; without it they would fall to a plain assignment that another
    // thread could race with.
    StoreSharedInt(to, LoadSharedInt(from));
}

template <typename T>
void CopyWhole(T& to, const T& from)
{
    to = from;
}

// More specialised than the overload above, so arrays land here and recurse until an element is no
// array: neighbourMac goes through 24 ports, then 6 octets each. A PORTSETTING element leaves
// through its own operator=, which uses its own field table.
template <typename T, size_t N>
void CopyWhole(T (&to)[N], const T (&from)[N])
{
    for (size_t i = 0; i < N; ++i)
        CopyWhole(to[i], from[i]);
}

// Left undefined on purpose for anything but a pointer to a data member, so a wrong table entry
// fails to compile.
template <typename>
struct MEMBERTYPE;
template <typename Record, typename T>
struct MEMBERTYPE<T Record::*> {
    using type = T;
};

// The fields of a record, in their order of declaration, that its copy
// copies. LaidOutSize is the size a struct of exactly these members has,
// so a static_assert against sizeof finds a field missing from the table.
template <auto... Members>
struct FIELDTABLE {
    template <typename Record>
    static void Copy(Record& to, const Record& from)
    {
        (CopyWhole(to.*Members, from.*Members), ...);
    }

    static constexpr size_t LaidOutSize(size_t recordAlign)
    {
        // Replays the layout rule for structs: round the offset up to the member's alignment, then
        // add its size. After the six MAC octets, a 4-byte field aligned to 4 starts at (6 + 3) /
        // 4 * 4 = 8 and ends at 12. Padding depends on order, so the table must list the fields as
        // they are declared.
        size_t end = 0;
        const auto place = [&end](size_t size, size_t align) {
            end = (end + align - 1) / align * align + size;
        };
        // A pointer member takes the pointer's own size.
        // NOLINTNEXTLINE(bugprone-sizeof-expression)
        (place(sizeof(typename MEMBERTYPE<decltype(Members)>::type),
               alignof(typename MEMBERTYPE<decltype(Members)>::type)),
         ...);
        // Tail padding: an end of 13 with alignment 8 gives 20 / 8 * 8 = 16.
        return (end + recordAlign - 1) / recordAlign * recordAlign;
    }
};

using P = PORTSETTING;
using PortSettingFields =
    FIELDTABLE<&P::portUse, &P::autoCrossover, &P::portSpeed, &P::speedDownshift, &P::flowControl,
               &P::mirroringSrcTx, &P::mirroringSrcRx, &P::loopDetectUse, &P::dscpRemarkType,
               &P::dscpRemarkClass, &P::shapingUse, &P::shapingSpeedIndex, &P::shapingSpeed,
               &P::policingUse, &P::policingSpeedIndex, &P::policingSpeed, &P::vlanPortMode,
               &P::vlanAccess, &P::vlanTrunk, &P::vlanMultiple, &P::counterTxType,
               &P::counterRxType>;
// The table holds 18 single ints and 256 + 24 + 5 + 5 array elements, 308 ints or 1232 bytes. One
// more int in the struct makes sizeof 1236 and stops the build until the table has it too.
static_assert(sizeof(PORTSETTING) == PortSettingFields::LaidOutSize(alignof(PORTSETTING)),
              "a field added to PORTSETTING goes into PortSettingFields");

using S = SWITCHDATA;
using SwitchDataFields = FIELDTABLE<
    &S::macAddress, &S::settingsChecksum, &S::syncedChecksum, &S::configChecked, &S::state,
    &S::systemName, &S::modelName, &S::serialNumber, &S::firmwareRevision, &S::energySaving,
    &S::ledBrightness, &S::fanAlarm, &S::mirroringDest, &S::loopDetectCount, &S::loopDetectLinkdown,
    &S::loopDetectRecoveryTimer, &S::qosSpeedUnit, &S::mirroringUse, &S::vlanId,
    &S::vlanMultipleUse, &S::macText, &S::modelCode, &S::portCount, &S::counterSlots,
    &S::neighbourMac, &S::neighbourPresent, &S::neighbourCount, &S::macAddressAging,
    &S::macAddressAgingTimer, &S::loopDetectTime, &S::port, &S::portStatus, &S::boundToSwitch,
    &S::nameDefaulted, &S::mirrorDestDefaulted, &S::configPath, &S::failedCommands>;
static_assert(sizeof(SWITCHDATA) == SwitchDataFields::LaidOutSize(alignof(SWITCHDATA)),
              "a field added to SWITCHDATA goes into SwitchDataFields");

}  // namespace

// ---- SHAREDTEXT ----

SHAREDTEXT& SHAREDTEXT::operator=(const SHAREDTEXT& other)
{
    // The temporary text lives until Set returns, so the view of it stays valid. As one lock is
    // released before the other is taken, a = b on one thread and b = a on another cannot
    // deadlock.
    if (this != &other)
        Set(other.Get());  // copied out first: the two locks are never held together
    return *this;
}

SHAREDTEXT& SHAREDTEXT::operator=(std::string_view text)
{
    Set(text);
    return *this;
}

std::string SHAREDTEXT::Get() const
{
    std::lock_guard<std::mutex> guard(lock);
    // The returned copy is made before guard is destroyed, so it is complete when the lock opens.
    return value;
}

void SHAREDTEXT::Set(std::string_view text)
{
    // The new text is allocated before the lock is taken, and the old one, swapped into
    // replacement, is freed after guard has released it. The lock thus covers the swap alone.
    std::string replacement(text);
    std::lock_guard<std::mutex> guard(lock);
    value.swap(replacement);
}

bool SHAREDTEXT::empty() const
{
    std::lock_guard<std::mutex> guard(lock);
    return value.empty();
}

bool SHAREDTEXT::operator==(std::string_view text) const
{
    std::lock_guard<std::mutex> guard(lock);
    return value == text;
}

bool SHAREDTEXT::operator==(const SHAREDTEXT& other) const
{
    if (this == &other)
        return true;
    // Compares a copy of other with this text, each under its own lock in turn; either may change
    // between the two steps.
    return *this == std::string_view(other.Get());
}

// ---- Models ----

const SWITCHMODELINFO& GetModelInfo(int32_t modelCode)
{
    for (const SWITCHMODELINFO& model : SwitchModelTable) {
        if (model.modelCode == modelCode)
            return model;
    }
    // Row 0 doubles as the fallback here and in the lookup by name, so the MODEL_UNKNOWN row must
    // stay first in the table.
    return SwitchModelTable[0];
}

const SWITCHMODELINFO& GetModelInfoByName(std::string_view text)
{
    for (const SWITCHMODELINFO& model : SwitchModelTable) {
        // The unknown row has a null name, and a string_view must not be built from a null
        // pointer, so the test comes first. The text "unknown" matches no row and ends at the
        // fallback.
        if (model.modelName && text == model.modelName)
            return model;
    }
    return SwitchModelTable[0];
}

int32_t ModelCodeFromName(std::string_view text)
{
    return GetModelInfoByName(text).modelCode;
}

std::string DefaultSystemName(std::string_view modelName, std::string_view serialNumber)
{
    std::string name;
    name.reserve(modelName.size() + 1 + serialNumber.size());
    name.append(modelName).append("_").append(serialNumber);
    return name;
}

// ---- QoS speed table ----

int32_t QosSpeedUnitOfIndex(int32_t index)
{
    if (index < 0 || index >= QOS_SPEED_INDEX_COUNT)
        return QOS_SPEED_INDEX_NONE;
    return QosSpeedUnitTable[index];
}

int32_t QosSpeedIndexOf(int32_t speedUnit, int32_t multiplier)
{
    // Multipliers repeat across units, so both columns must match: multiplier 5 is index 3 in the
    // 1 Mbit/s unit but index 5 in the 10 Mbit/s unit.
    for (int32_t index = 0; index < QOS_SPEED_INDEX_COUNT; ++index) {
        if (QosSpeedUnitTable[index] == speedUnit && QosSpeedTable[index] == multiplier)
            return index;
    }
    return QOS_SPEED_INDEX_NONE;
}

// ---- Frame-counter kinds ----

const char* const CounterTypeNamesRx[COUNTER_NAMES_RX_COUNT] = {
    "packets",                          // 0
    "broadcast-and-multicast-packets",  // 1
    "total-error-packets",              // 2
    "broadcast-packets",                // 3
    "multicast-packets",                // 4
    "packets-64-octets",                // 5
    "packets-65-to-127-octets",         // 6
    "packets-128-to-255-octets",        // 7
    "packets-256-to-511-octets",        // 8
    "packets-512-to-1023-octets",       // 9
    "packets-1024-to-1526-octets",      // 10
    "pause",                            // 11
    "fifo-drops",                       // 12
    "total-good-packets",               // 13
    "class-0",                          // 14
    "class-1",                          // 15
    "class-2",                          // 16
    "class-3",                          // 17
    "backward-drops",                   // 18, receive only
    "classifier-drops",                 // 19
    "crc-align-errors",                 // 20
    "under-size-packets",               // 21
    "over-size-packets",                // 22
    "fragments",                        // 23
    "jabbers",                          // 24
    "control-packets",                  // 25
};

// A kind from 26 up sits at kind - 8: the default kind 27 of the last slot is "collisions" at
// position 19. Used directly as an index, 27 would run past the 21 entries.
const char* const CounterTypeNamesTx[COUNTER_NAMES_TX_COUNT] = {
    "packets",                          // 0
    "broadcast-and-multicast-packets",  // 1
    "total-error-packets",              // 2
    "broadcast-packets",                // 3
    "multicast-packets",                // 4
    "packets-64-octets",                // 5
    "packets-65-to-127-octets",         // 6
    "packets-128-to-255-octets",        // 7
    "packets-256-to-511-octets",        // 8
    "packets-512-to-1023-octets",       // 9
    "packets-1024-to-1526-octets",      // 10
    "pause",                            // 11
    "fifo-drops",                       // 12
    "total-good-packets",               // 13
    "class-0",                          // 14
    "class-1",                          // 15
    "class-2",                          // 16
    "class-3",                          // 17
    "drops",                            // position 18: kind 26, send only
    "collisions",                       // position 19: kind 27
    "cfi-drop",                         // position 20: kind 28
};

// ---- Records ----

PORTSETTING::PORTSETTING(const PORTSETTING& other) noexcept
{
    // The members first take their zero initialisers, then the table overwrites them, so a field
    // absent from the table would silently stay 0 in the copy.
    PortSettingFields::Copy(*this, other);
}

PORTSETTING& PORTSETTING::operator=(const PORTSETTING& other) noexcept
{
    if (this != &other)
        PortSettingFields::Copy(*this, other);
    return *this;
}

void PORTSETTING::SetDefaults()
{
    portUse = 1;
    autoCrossover = 1;
    portSpeed = SPEED_AUTO;
    speedDownshift = 1;
    flowControl = 0;
    mirroringSrcTx = 0;
    mirroringSrcRx = 0;
    loopDetectUse = 1;
    dscpRemarkType = REMARK_OFF;
    dscpRemarkClass = 0;
    shapingUse = 0;
    // Must agree with the multiplier below: entry 2 of QosSpeedTable is 1. The policing pair
    // follows the same rule.
    shapingSpeedIndex = 2;
    shapingSpeed = 1;
    policingUse = 0;
    policingSpeedIndex = 2;
    policingSpeed = 1;
    vlanPortMode = VLAN_MODE_ACCESS;
    vlanAccess = 0;
    for (int32_t& member : vlanTrunk)
        member = TRUNK_LEAVE;
    for (int32_t& member : vlanMultiple)
        member = 0;
    // Fills all five slots whatever the model, as the port does not know how many its switch uses.
    for (int32_t slot = 0; slot < COUNTER_SLOT_MAX; ++slot) {
        counterTxType[slot] = CounterTypeDefaultTx[slot];
        counterRxType[slot] = CounterTypeDefaultRx[slot];
    }
}

// Each assignment is an atomic store of its own, so a concurrent reader may see some counters
// cleared and others not yet.
void PORTSTATUS::SetDefaults()
{
    linkStatus = LINK_DOWN;
    loopStatus = LOOP_STATUS_NORMAL;
    octetsTx = 0;
    octetsRx = 0;
    for (int32_t slot = 0; slot < COUNTER_SLOT_MAX; ++slot) {
        framesTx[slot] = 0;
        framesRx[slot] = 0;
    }
}

SWITCHDATA::SWITCHDATA(const SWITCHDATA& other)
{
    SwitchDataFields::Copy(*this, other);
}

SWITCHDATA& SWITCHDATA::operator=(const SWITCHDATA& other)
{
    // The assignment replaces failedCommands without deleting the list it pointed to; a caller
    // whose target owns a list must keep that pointer first, as SetDefaults does.
    if (this != &other)
        SwitchDataFields::Copy(*this, other);
    return *this;
}

namespace {

// Every field of a record no other thread sees yet, plainly, except
// configPath and failedCommands.
void FillDefaults(SWITCHDATA& d)
{
    for (uint8_t& octet : d.macAddress)
        octet = 0;
    d.settingsChecksum = -1;
    d.syncedChecksum = -1;
    d.configChecked = 0;
    d.state = SWSTATE_UNCHECKED;
    d.systemName.Set("");
    d.modelName.Set(MODEL_NAME_UNKNOWN);
    d.serialNumber.Set("");
    d.firmwareRevision.Set("");
    d.energySaving = 0;
    d.ledBrightness = 0;
    d.fanAlarm = 0;
    d.mirroringDest = 7;
    d.loopDetectCount = 3;
    d.loopDetectLinkdown = LINKDOWN_NONE;
    d.loopDetectRecoveryTimer = 300;
    d.qosSpeedUnit = SPEED_UNIT_32M;
    d.mirroringUse = 0;
    for (int32_t& id : d.vlanId)
        id = 1;
    d.vlanMultipleUse = 0;
    // Needs the octets cleared above; gives "00:00:00:00:00:00".
    d.macText.Set(FormatMacAddress(d.macAddress));
    d.modelCode = MODEL_UNKNOWN;
    d.portCount = 0;
    d.counterSlots = 0;
    for (auto& mac : d.neighbourMac) {
        for (uint8_t& octet : mac)
            octet = 0;
    }
    for (int32_t& present : d.neighbourPresent)
        present = 0;
    d.neighbourCount = 0;
    d.macAddressAging = 1;
    d.macAddressAgingTimer = 300;
    d.loopDetectTime = 3;
    for (PORTSETTING& setting : d.port)
        setting.SetDefaults();
    for (PORTSTATUS& status : d.portStatus)
        status.SetDefaults();
    d.boundToSwitch = 0;
    // With both flags at 0, the next NormalizeSwitchData applies the default name and mirroring
    // destination again, replacing the 7 set above.
    d.nameDefaulted = 0;
    d.mirrorDestDefaulted = 0;
}

}  // namespace

void SWITCHDATA::SetDefaults()
{
    // A factory default resets a record in use: the defaults are made in a
    // fresh record and assigned, which writes every int whole.
    const auto fresh = std::make_unique<SWITCHDATA>();
    FillDefaults(*fresh);
    // The assignment below copies every field, so what should survive a reset has to be put into
    // fresh first. The MAC address, model and texts are not kept.
    fresh->configPath = configPath;
    // Saved now, since the assignment overwrites the member with the null pointer of fresh.
    std::list<std::string>* const owned = failedCommands;
    *this = *fresh;
    // Deleted only once the record no longer points to it; deleting null does nothing. A copy
    // still sharing the list would be left with a dangling pointer.
    delete owned;
}

// ---- Operations on a record ----

std::string FormatMacAddress(const uint8_t* mac)
{
    // Six pairs of digits, five colons and the terminator make 18. The caller must pass at least
    // six octets.
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

void AppendFailedCommand(SWITCHDATA& record, const std::string& line)
{
    // Copies taken before this point keep their null pointer and do not see the new list; later
    // copies share it. Nothing here locks, so one thread at a time may append.
    if (!record.failedCommands)
        record.failedCommands = new std::list<std::string>();
    record.failedCommands->push_back(line);
}

void NormalizeSwitchData(SWITCHDATA& record)
{
    // Read once, so the default name and the model row below rest on the same text even if another
    // thread replaces it meanwhile.
    const std::string modelName = record.modelName.Get();

    // The configuration writer normalises every stored record, also one
    // whose push runs on its switch's worker: each int is read and written whole.
    if (!LoadSharedInt(record.nameDefaulted)) {
        const std::string serialNumber = record.serialNumber.Get();
        if (!modelName.empty() && !serialNumber.empty())
            record.systemName.Set(DefaultSystemName(modelName, serialNumber));
        // Set whether or not a name was written, so the name is left alone from here on until the
        // flag is cleared.
        StoreSharedInt(record.nameDefaulted, 1);
    }

    // The row comes from the name and not from record.modelCode, which a configuration check
    // clears for a time.
    const SWITCHMODELINFO& model = GetModelInfoByName(modelName);
    // The table's own default needs no range check, hence the early return. The destination is
    // stored before the flag, so a thread that loads the flag as 1 also finds the destination
    // written.
    if (!LoadSharedInt(record.mirrorDestDefaulted)) {
        StoreSharedInt(record.mirroringDest, model.normalizedMirroringDest);
        StoreSharedInt(record.mirrorDestDefaulted, 1);
        return;
    }

    // 7 or 23 for the known models; the -1 of an unknown one is not used, as the default case
    // ignores it.
    const int32_t lastPort = model.portCount - 1;
    const int32_t destination = LoadSharedInt(record.mirroringDest);
    switch (model.modelCode) {
    case MODEL_24PORT:
        // Lowered without a message, unlike the 8-port case: 30 becomes 23.
        if (destination > lastPort)
            StoreSharedInt(record.mirroringDest, lastPort);
        break;
    case MODEL_8PORT:
        if (destination > lastPort) {
            // A destination the 8-port model cannot have: refused like a
            // rejected setting, so the user sees it in the failed list and log.
            const std::string message =
                SwitchHost().LoadLocalizedString(2111);  // "Illegal parameter."
            char line[96];
            // The command line counts ports from 1, so a stored 11 is reported as 12. Widening to
            // long long before adding 1 keeps the largest int32_t from overflowing.
            std::snprintf(line, sizeof line, "%s %s %s %s %s %lld", "switch", "control", "function",
                          "set", "mirroring-dest", static_cast<long long>(destination) + 1);
            AppendFailedCommand(record, line);
            SwitchHost().WriteErrorLog(record.macText.Get(), line, message);
            // Corrected after the report, so the next call finds 7 and does not list the same
            // value again.
            StoreSharedInt(record.mirroringDest, lastPort);
        }
        break;
    default:
        // With no known port count nothing can be checked, so each call puts the destination back
        // to the unknown row's 0.
        StoreSharedInt(record.mirroringDest, model.normalizedMirroringDest);
        break;
    }
}
