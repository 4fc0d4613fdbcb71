// Registration of a placed switch as a managed one (its node, tile, identity
// and stored record) and the removal of a managed switch. Both run on the
// user-interface thread; the window steps go through switchTileHooks, which
// the windows install (mainwnd/AppRegistration.cpp).

#include "app/App.h"
#include "platform/StringTable.h"
#include "app/Topology.h"
#include "platform/UserMessages.h"
#include "platform/PostMessage.h"
#include "platform/Tick.h"
#include "switch/L2SwitchNode.h"
#include "switch/SwitchData.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The neighbours of the report, as the switch's record shows them.
void CopyNeighbours(SWITCHDATA& record, const SEARCHRESPONSE& response)
{
    std::memset(record.neighbourMac, 0, sizeof record.neighbourMac);
    std::memset(record.neighbourPresent, 0, sizeof record.neighbourPresent);
    record.neighbourCount = 0;
    const int32_t count = std::clamp(response.portMacCount, 0, SWITCH_PORT_MAX);
    for (int32_t k = 0; k < count; ++k) {
        if (IsNullMac(response.portMacs[k]))
            continue;
        std::memcpy(record.neighbourMac[k], response.portMacs[k], MAC_ADDRESS_SIZE);
        record.neighbourPresent[k] = 1;
        ++record.neighbourCount;
    }
}

// Sets the tree node's busy flag for the registration's span and clears it
// on every way out.
class BusyMark {
public:
    explicit BusyMark(TOPOLOGYNODE* node) : node(node) { node->busy = 1; }
    ~BusyMark() { node->busy = 0; }
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;

private:
    TOPOLOGYNODE* node;
};

}  // namespace

void CNorvelApp::OnAddSwitches()
{
    // Without the window side no tile can be made and every registration
    // would fail: the entries wait in the queue.
    if (!switchTileHooks.make)
        return;
    for (;;) {
        ADDSWITCHINFO entry;
        {
            platform::Lock lock(addSwitchLock);
            if (addSwitchQueue.empty())
                return;
            entry = addSwitchQueue.front();
            addSwitchQueue.pop_front();
        }
        RegisterDiscoveredSwitch(entry.node, entry.packet);
    }
}

int32_t CNorvelApp::RegisterDiscoveredSwitch(TOPOLOGYNODE* tree, const SWITCHPACKET& response)
{
    if (networkStopping.load() == 1 || !tree)
        return 1;
    {
        // A queued entry whose tree node has gone since (removed meanwhile)
        // has nothing left to register.
        platform::Lock lock(topologyLock);
        if (!IsTopologyNode(tree))
            return 1;
    }
    L2SWITCHNODE* sw = tree->switchNode;
    if (sw && (std::find(switchNodes.begin(), switchNodes.end(), sw) == switchNodes.end() ||
               sw->active.load() != 1))
        return 1;

    BusyMark busy(tree);
    const uint8_t* mac = response.sourceMac;

    if (!sw || !sw->data || sw->data->modelCode == 0) {
        if (!sw) {
            // A new switch: node, tile, own record, then linked and listed.
            std::unique_ptr<L2SWITCHNODE> created(new (std::nothrow) L2SWITCHNODE());
            if (!created) {
                lastError = ERRORINFO{ERR_MEMORY_EXHAUSTED, std::string()};
                return 0;
            }
            QObject* tile = switchTileHooks.make ? switchTileHooks.make(created.get()) : nullptr;
            if (!tile) {
                lastError = ERRORINFO{ERR_MEMORY_EXHAUSTED, std::string()};
                return 0;
            }
            sw = created.release();
            registeredNodes.push_back(sw);
            sw->active = 1;
            SWITCHDATA* own = sw->GetOwnData();
            own->SetDefaults();
            sw->AttachData(own, tile);
            sw->SetMacAddress(mac);
            sw->treeNode = tree;
            platform::Lock lock(switchListLock);
            tree->switchNode = sw;
            switchNodes.push_back(sw);
            if (switchTileHooks.create)
                switchTileHooks.create(sw);
        }
        SWITCHDATA* record = sw->data;

        // The identity: fetched by the worker while this thread waits.
        if (sw->fetchInfoPending.load() == 1) {
            record->modelCode = 0;
            return 0;
        }
        if (sw->infoComplete.load() == 0) {
            sw->RequestInfoFetch();
            int32_t waited = 0;
            while (sw->fetchInfoPending.load() == 1 && waited < IDENTITY_WAIT_STEPS) {
                platform::Sleep(IDENTITY_WAIT_STEP_MS);
                ++waited;
            }
            if (sw->fetchInfoPending.load() == 1) {
                record->modelCode = 0;
                return 0;
            }
            if (sw->infoComplete.load() == 0) {
                sw->RequestInfoFetch();
                record->modelCode = 0;
                return 0;
            }
        }

        QObject* tile = sw->iconWnd.load();
        SWITCHDATA* stored = nullptr;
        {
            platform::Lock lock(configLock);
            for (SWITCHDATA* candidate : configData.switches) {
                if (std::memcmp(candidate->macAddress, mac, MAC_ADDRESS_SIZE) == 0) {
                    stored = candidate;
                    break;
                }
            }

            if (stored) {
                if (sw->data == sw->ownData && sw->ownData) {
                    stored->firmwareRevision = sw->ownData->firmwareRevision;
                    stored->modelName = sw->ownData->modelName;
                    stored->serialNumber = sw->ownData->serialNumber;
                }
                sw->AttachData(stored, tile);
                NormalizeSwitchData(*stored);

                // This switch's block of the file again, judged against its
                // own model: what does not fit goes to its failed commands.
                CConfigData scratch;
                scratch.Reset();
                if (ReadConfigFile(scratch, GetConfigFilePath(), stored, stored->portCount,
                                   stored->counterSlots) == 1 &&
                    !scratch.switches.empty()) {
                    if (const std::list<std::string>* lines = scratch.switches.front()->failedCommands)
                        for (const std::string& line : *lines)
                            AppendFailedCommand(*stored, line);
                    stored->boundToSwitch = 1;
                    SaveConfigFile();
                }
                scratch.RemoveAllSwitches();

                if (sw->reflecting.load() == 1)
                    stored->modelCode = 0;
                else
                    stored->modelCode = ModelCodeFromName(stored->modelName.Get());
            } else {
                // No stored record: a new one from what the switch reported.
                SWITCHDATA* own = sw->GetOwnData();
                SWITCHDATA* fresh = new (std::nothrow) SWITCHDATA(*own);
                if (!fresh) {
                    lastError = ERRORINFO{ERR_MEMORY_EXHAUSTED, std::string()};
                    own->modelCode = 0;
                    return 0;
                }
                // The identity fetch may have created the list on the own
                // record; the new record takes it over.
                own->failedCommands = nullptr;
                sw->AttachData(fresh, tile);
                sw->UpdateModelInfo();
                NormalizeSwitchData(*fresh);
                fresh->modelCode = ModelCodeFromName(fresh->modelName.Get());
                configData.AddSwitch(fresh);
                SaveConfigFile();
            }
        }

        // Bound either way.
        SWITCHDATA* bound = sw->data;
        if (sw->ownData) {
            delete sw->ownData;
            sw->ownData = nullptr;
        }
        sw->UpdateSettingsChecksum(1);
        bound->configChecked = 1;
        if (response.body.searchResponse.settingsChecksum == bound->settingsChecksum) {
            SaveConfigFile();
            bound->state = SWSTATE_IDLE;
            platform::PostMessage(tile, UM_REFLECT_END);
        } else {
            // The comparison of ProcessSearchResponses, right after this
            // call, asks the worker for the reflection.
            bound->modelCode = 0;
        }
    }

    {
        platform::Lock poll(sw->csPoll);
        platform::Lock answer(sw->csPollAnswer);
        sw->pollsAnswered = sw->pollsSent;
    }
    if (sw->data)
        CopyNeighbours(*sw->data, response.body.searchResponse);
    return 1;
}

int32_t CNorvelApp::RemoveSwitchNode(int32_t index, int32_t explicitRemoval)
{
    if (index < 0 || static_cast<size_t>(index) >= switchNodes.size())
        return 1;
    L2SWITCHNODE* sw = nullptr;
    {
        platform::Lock lock(switchListLock);
        sw = switchNodes[static_cast<size_t>(index)];
        sw->active = 0;
        switchNodes.erase(switchNodes.begin() + index);
        if (explicitRemoval == 1)
            SendLeaveNotice();
    }
    // The popup lets go of the node (its monitor's request ends) once the
    // node is out of the list; the popup may wait for its monitor, so no
    // lock is held.
    if (switchTileHooks.hidePopupOf)
        switchTileHooks.hidePopupOf(sw);

    // The page that works on the switch is closed (its threads ended) before
    // anything of the node goes. A page of a lost switch is told about only
    // once the node is gone: the box's message loop then meets no half
    // removed switch (no tile timers, no popup requests on it).
    int32_t pageWasShown = 0;
    if (switchTileHooks.closePageOf)
        pageWasShown = switchTileHooks.closePageOf(sw, explicitRemoval);

    const auto owned = std::find(registeredNodes.begin(), registeredNodes.end(), sw);
    const bool tileGoes = owned != registeredNodes.end();
    if (tileGoes) {
        // No lock is held while the worker is waited for.
        sw->StopThread();
        if (switchTileHooks.destroy)
            switchTileHooks.destroy(sw);
        sw->iconWnd = nullptr;
        registeredNodes.erase(owned);
        delete sw;
    }

    if (explicitRemoval == 0 && pageWasShown == 1)
        ShowMessageBox(LoadLocalizedString(2569), LoadStringById(STRING_ID_APP_TITLE), BoxButtons::Ok,
                       BoxIcon::Error);
    // A tile went: the view restacks the others. (A node that registration
    // did not make has no tile here.)
    if (tileGoes && networkStopping.load() == 0)
        platform::PostMessage(view.load(), UM_RELAYOUT);
    return 1;
}
