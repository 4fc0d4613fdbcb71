// Saving one switch's stored settings to a file of the user's and loading
// such a file back into a switch.

#include "app/SwitchConfigFile.h"

#include "app/App.h"
#include "app/ConfigData.h"
#include "switch/L2SwitchNode.h"
#include "switch/SwitchNodeData.h"
#include "switch/SwitchData.h"

#include <cstring>
#include <exception>
#include <list>
#include <new>

namespace {

constexpr const char* kBaseName = "config_qvr";
constexpr const char* kExtension = "txt";

// What the load keeps of the switch whatever the file says.
struct SWITCHIDENTITY {
    uint8_t mac[MAC_ADDRESS_SIZE] = {};
    std::string modelName;
    std::string serialNumber;
    std::string firmwareRevision;
};

SWITCHIDENTITY IdentityOf(const SWITCHDATA& record)
{
    SWITCHIDENTITY identity;
    std::memcpy(identity.mac, record.macAddress, sizeof identity.mac);
    identity.modelName = record.modelName.Get();
    identity.serialNumber = record.serialNumber.Get();
    identity.firmwareRevision = record.firmwareRevision.Get();
    return identity;
}

}  // namespace

std::string ProposedConfigFileName(const SWITCHDATA& record)
{
    std::string name = record.systemName.Get();
    for (char& c : name)
        if (c == '/')
            c = '_';
    return std::string(kBaseName) + "-" + name + "." + kExtension;
}

int32_t SaveSwitchConfigFile(CNorvelApp& app, L2SWITCHNODE& node, const std::string& path,
                             ERRORINFO& error)
{
    CConfigData scratch;
    {
        platform::Lock lock(app.configLock);
        if (!node.data) {
            error.Set(ERR_FILE_OPEN_FAILED, path);
            return 0;
        }
        auto* copy = new (std::nothrow) SWITCHDATA(*node.data);
        if (!copy) {
            error.Set(ERR_MEMORY_EXHAUSTED);
            return 0;
        }
        // The list stays the stored record's; the scratch data deletes what
        // its records point to.
        copy->failedCommands = nullptr;
        scratch.AddSwitch(copy);
        return app.WriteConfigFile(scratch, path, error);
    }
}

CONFIGLOADRESULT LoadSwitchConfigFile(CNorvelApp& app, L2SWITCHNODE& node, const std::string& path)
{
    CONFIGLOADRESULT result;
    SWITCHDATA* record = node.data;
    if (!record) {
        result.error.Set(ERR_FILE_OPEN_FAILED, path);
        return result;
    }

    // A configuration check of the switch reads and writes the record: it
    // stops before anything of the record is read, and none starts until
    // the loaded settings are in place; then they are pushed.
    CReflectionHold hold(node);
    if (!hold.Held()) {
        result.error.Set(ERR_CONFIG_SYNC_IN_PROGRESS);
        return result;
    }
    CConfigData scratch;
    {
        platform::Lock lock(app.configLock);
        int32_t read = 0;
        try {
            read =
                app.ReadConfigFile(scratch, path, record, record->portCount, record->counterSlots);
            if (!read)
                result.error = app.lastError;
        } catch (const std::exception&) {
            read = 0;
            result.error.Set(ERR_FILE_OPEN_FAILED);
        }
        if (!read)
            return result;
        if (scratch.switches.empty()) {
            // A filtered read always yields a record; without one nothing is taken.
            result.error.Set(ERR_FILE_OPEN_FAILED, path);
            return result;
        }
    }
    {
        // The whole record is replaced, its MAC too: the capture thread finds
        // the switch by that MAC under switchListLock (taken before configLock).
        platform::Lock list(app.switchListLock);
        platform::Lock lock(app.configLock);
        const SWITCHIDENTITY identity = IdentityOf(*record);
        SWITCHDATA* loaded = scratch.switches.front();
        std::list<std::string>* previousFailures = record->failedCommands;
        *record = *loaded;
        loaded->failedCommands = nullptr;  // now the stored record's
        // The lines rejected before belong to settings that are gone.
        if (previousFailures != record->failedCommands)
            delete previousFailures;
        node.SetMacAddress(identity.mac);
        record->modelName = identity.modelName;
        record->serialNumber = identity.serialNumber;
        record->firmwareRevision = identity.firmwareRevision;
    }
    {
        platform::Lock lock(app.configLock);
        app.EnsureVlanNames(record, record->portCount);
        node.UpdateModelInfo();
        // The file holds the rate multipliers; the reflection writes the
        // speed indexes derived from them.
        RefreshRecordSpeedIndexes(*record);
        NormalizeSwitchData(*record);
        record->modelCode = MODEL_UNKNOWN;  // registered again at its next search response
        node.InvalidateIcon();
        app.SaveConfigFileInBackground();
    }

    if (node.RequestReflect(0)) {
        result.outcome = ConfigLoadOutcome::ReflectRequested;
    } else {
        result.outcome = ConfigLoadOutcome::ReflectRefused;
        result.error = node.GetLastError();
    }
    return result;
}
