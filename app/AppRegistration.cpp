// Registration of a placed switch as a managed one (its node, tile, identity
// and stored record) and the removal of a managed switch. Both run on the
// user-interface thread; the window steps go through switchTileHooks, which
// the windows install (mainwnd/SwitchTileHooks.cpp).

#include "app/App.h"
#include "platform/StringTable.h"
#include "app/Topology.h"
#include "platform/UserMessages.h"
#include "platform/PostMessage.h"
#include "platform/Tick.h"
#include "switch/L2SwitchNode.h"
#include "switch/SwitchData.h"
#include "switch/SwitchNodeData.h"

#include <algorithm>
#include <memory>
#include <new>

namespace {

// How often a registration looks at the identity fetch when it cannot wait
// on the worker's event.
constexpr uint32_t kIdentityRecheckMs = 10;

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

// A queued entry is registered only while its tree node is still placed and
// any node it holds is still a managed, active switch.
bool IsStillToRegister(CNorvelApp& app, TOPOLOGYNODE* tree)
{
    {
        platform::Lock lock(app.topologyLock);
        if (!IsTopologyNode(tree))
            return false;
    }
    L2SWITCHNODE* sw = tree->switchNode;
    if (!sw)
        return true;
    return std::find(app.switchNodes.begin(), app.switchNodes.end(), sw) != app.switchNodes.end() &&
           sw->active.load() == 1;
}

// A new switch: node, tile, own record, then linked with its tree node and
// listed. Null with ERR_MEMORY_EXHAUSTED in lastError when either cannot be
// made.
L2SWITCHNODE* CreateManagedNode(CNorvelApp& app, TOPOLOGYNODE* tree, const uint8_t* mac)
{
    std::unique_ptr<L2SWITCHNODE> created(new (std::nothrow) L2SWITCHNODE());
    QObject* tile =
        created && app.switchTileHooks.make ? app.switchTileHooks.make(created.get()) : nullptr;
    if (!tile) {
        app.lastError = ERRORINFO{ERR_MEMORY_EXHAUSTED, std::string()};
        return nullptr;
    }
    L2SWITCHNODE* sw = created.release();
    app.registeredNodes.push_back(sw);
    sw->active = 1;
    SWITCHDATA* own = sw->GetOwnData();
    own->SetDefaults();
    sw->AttachData(own, tile);
    sw->SetMacAddress(mac);
    sw->treeNode = tree;
    platform::Lock lock(app.switchListLock);
    tree->switchNode = sw;
    app.switchNodes.push_back(sw);
    if (app.switchTileHooks.create)
        app.switchTileHooks.create(sw);
    return sw;
}

// The identity, fetched by the worker while this thread waits a bounded
// time. false (model code 0: tried again at the next response) while it is
// not complete.
bool FetchIdentity(L2SWITCHNODE* sw)
{
    SWITCHDATA* record = sw->data;
    if (sw->fetchInfoPending.load() == 1) {
        record->modelCode = 0;
        return false;
    }
    if (sw->infoComplete.load() == 1)
        return true;
    // The worker sets infoFetchedEvent when the fetch has ended; a signal of
    // an earlier fetch that nobody waited for is cleared first.
    sw->infoFetchedEvent.Reset();
    sw->RequestInfoFetch();
    const uint32_t start = platform::GetTickCount();
    while (sw->fetchInfoPending.load() == 1) {
        const uint32_t waited = platform::GetTickCount() - start;
        if (waited >= CNorvelApp::IDENTITY_WAIT_MS)
            break;
        if (platform::WaitForEvent(sw->infoFetchedEvent, CNorvelApp::IDENTITY_WAIT_MS - waited) ==
            platform::kWaitFailed)
            platform::Sleep(kIdentityRecheckMs);  // without its event: look again shortly
    }
    if (sw->fetchInfoPending.load() == 1) {
        record->modelCode = 0;
        return false;
    }
    if (sw->infoComplete.load() == 0) {
        // The fetch ended without the whole identity: another one, for the
        // next response to find done.
        sw->RequestInfoFetch();
        record->modelCode = 0;
        return false;
    }
    return true;
}

// Points the node at its record for good and deletes the own record it
// used until now. The capture thread reads node->data under
// switchListLock, so the swap and the deletion happen under it (configLock
// inside it, as the lock order allows: the record's derived fields change).
void BindRecord(CNorvelApp& app, L2SWITCHNODE* sw, SWITCHDATA* record, QObject* tile)
{
    platform::Lock list(app.switchListLock);
    platform::Lock config(app.configLock);
    sw->AttachData(record, tile);
    delete sw->ownData;
    sw->ownData = nullptr;
}

// The stored record of the switch becomes its record: the identity the
// switch reported goes into it, and this switch's block of the file is read
// again, judged against its own model; what does not fit goes to its failed
// commands.
void BindStoredRecord(CNorvelApp& app, L2SWITCHNODE* sw, SWITCHDATA* stored, QObject* tile)
{
    {
        platform::Lock lock(app.configLock);
        if (sw->data == sw->ownData && sw->ownData) {
            stored->firmwareRevision = sw->ownData->firmwareRevision;
            stored->modelName = sw->ownData->modelName;
            stored->serialNumber = sw->ownData->serialNumber;
        }
    }
    BindRecord(app, sw, stored, tile);
    // The block is read back from the file: changes of this record that are
    // still to be saved go there first.
    if (std::find(app.unsavedRecords.begin(), app.unsavedRecords.end(), stored) !=
        app.unsavedRecords.end())
        app.FlushRegistrationSave();

    platform::Lock lock(app.configLock);
    NormalizeSwitchData(*stored);
    CConfigData scratch;
    scratch.Reset();
    if (app.ReadConfigFile(scratch, CNorvelApp::GetConfigFilePath(), stored, stored->portCount,
                           stored->counterSlots) == 1 &&
        !scratch.switches.empty()) {
        if (const std::list<std::string>* lines = scratch.switches.front()->failedCommands)
            for (const std::string& line : *lines)
                AppendFailedCommand(*stored, line);
        stored->boundToSwitch = 1;
        app.NoteRegistrationSave(stored);
    }
    scratch.RemoveAllSwitches();

    // No check runs meanwhile: the registration holds them off.
    stored->modelCode = ModelCodeFromName(stored->modelName.Get());
}

// No stored record: a new one from what the switch reported joins the
// configuration data and the file. false with ERR_MEMORY_EXHAUSTED.
bool BindNewRecord(CNorvelApp& app, L2SWITCHNODE* sw, QObject* tile)
{
    SWITCHDATA* own = sw->GetOwnData();
    SWITCHDATA* fresh = new (std::nothrow) SWITCHDATA(*own);
    if (!fresh) {
        app.lastError = ERRORINFO{ERR_MEMORY_EXHAUSTED, std::string()};
        own->modelCode = 0;
        return false;
    }
    // The identity fetch may have created the list on the own record; the
    // new record takes it over.
    own->failedCommands = nullptr;
    BindRecord(app, sw, fresh, tile);

    platform::Lock lock(app.configLock);
    sw->UpdateModelInfo();
    NormalizeSwitchData(*fresh);
    fresh->modelCode = ModelCodeFromName(fresh->modelName.Get());
    app.configData.AddSwitch(fresh);
    app.NoteRegistrationSave(fresh);
    return true;
}

// Equal checksums: the switch is idle at once. Different ones: model code
// 0, and the comparison of ProcessSearchResponses, right after the
// registration, asks the worker for the reflection.
void CompareChecksums(CNorvelApp& app, L2SWITCHNODE* sw, const SWITCHPACKET& response,
                      QObject* tile)
{
    SWITCHDATA* bound = sw->data;
    sw->UpdateSettingsChecksum(1);
    bound->configChecked = 1;
    if (response.body.searchResponse.settingsChecksum == bound->settingsChecksum) {
        app.NoteRegistrationSave(bound);
        bound->state = SWSTATE_IDLE;
        platform::PostMessage(tile, UM_REFLECT_END);
    } else {
        bound->modelCode = 0;
    }
}

// The switch answered this search: its poll counters agree again and its
// record shows the neighbours it reported.
void MarkAnswered(L2SWITCHNODE* sw, const SWITCHPACKET& response)
{
    {
        platform::Lock poll(sw->csPoll);
        platform::Lock answer(sw->csPollAnswer);
        sw->pollsAnswered = sw->pollsSent;
    }
    if (sw->data)
        CopyRecordNeighbours(*sw->data, response.body.searchResponse);
}

}  // namespace

CNorvelApp::ConfigSaveBatch::ConfigSaveBatch(CNorvelApp& owner) : app(owner)
{
    ++app.saveBatchDepth;
}

CNorvelApp::ConfigSaveBatch::~ConfigSaveBatch()
{
    if (--app.saveBatchDepth == 0)
        app.FlushRegistrationSave();
}

void CNorvelApp::NoteRegistrationSave(const SWITCHDATA* record)
{
    if (std::find(unsavedRecords.begin(), unsavedRecords.end(), record) == unsavedRecords.end())
        unsavedRecords.push_back(record);
    if (saveBatchDepth == 0)
        FlushRegistrationSave();
}

void CNorvelApp::FlushRegistrationSave()
{
    // A save that failed since the last good one is made again: the file
    // is behind the records in memory.
    if (unsavedRecords.empty() && !configSaveNotice.Behind())
        return;
    unsavedRecords.clear();
    SaveConfigFileInBackground();
}

void CNorvelApp::OnAddSwitches()
{
    // Without the window side no tile can be made and every registration
    // would fail: the entries wait in the queue.
    if (!switchTileHooks.make)
        return;
    ConfigSaveBatch saves(*this);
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
    if (networkStopping.load() == 1 || !tree || !IsStillToRegister(*this, tree))
        return 1;
    ConfigSaveBatch saves(*this);
    BusyMark busy(tree);
    const uint8_t* mac = response.sourceMac;
    L2SWITCHNODE* sw = tree->switchNode;

    if (!sw || !sw->data || sw->data->modelCode == 0) {
        if (!sw && !(sw = CreateManagedNode(*this, tree, mac)))
            return 0;
        if (!FetchIdentity(sw))
            return 0;
        // A configuration check running on the switch reads and writes its
        // record: the switch is registered at a response after the check,
        // which leaves the model code 0 unless it ends in agreement; and no
        // check starts while the record is bound.
        const CReflectionHold hold(*sw, CReflectionHold::IfIdle{});
        if (!hold.Held()) {
            MarkAnswered(sw, response);
            return 1;
        }
        QObject* tile = sw->iconWnd.load();
        SWITCHDATA* stored = nullptr;
        {
            platform::Lock lock(configLock);
            stored = configData.FindSwitch(mac);
        }
        bool bound = true;
        if (stored)
            BindStoredRecord(*this, sw, stored, tile);
        else
            bound = BindNewRecord(*this, sw, tile);
        if (bound)
            CompareChecksums(*this, sw, response, tile);
        if (!bound)
            return 0;
    }
    MarkAnswered(sw, response);
    return 1;
}

int32_t CNorvelApp::RemoveSwitchNode(int32_t index, int32_t explicitRemoval)
{
    TakeOutSwitchNode(index, explicitRemoval);
    FinishSwitchRemovals();
    return 1;
}

void CNorvelApp::TakeOutSwitchNode(int32_t index, int32_t explicitRemoval)
{
    if (index < 0 || static_cast<size_t>(index) >= switchNodes.size())
        return;
    platform::Lock lock(switchListLock);
    L2SWITCHNODE* sw = switchNodes[static_cast<size_t>(index)];
    sw->active = 0;
    switchNodes.erase(switchNodes.begin() + index);
    if (explicitRemoval == 1)
        SendLeaveNotice();
    takenOutSwitches.push_back(TAKENOUTSWITCH{sw, explicitRemoval});
}

void CNorvelApp::FinishSwitchRemovals()
{
    // One at a time from the front: a message box below runs a nested loop,
    // which may take out more switches or finish the rest itself.
    while (!takenOutSwitches.empty()) {
        // Every worker that goes is asked to stop before any is waited for:
        // each ends within its own send in flight, so a branch costs one
        // send, not the sum of them.
        for (const TAKENOUTSWITCH& out : takenOutSwitches)
            if (std::find(registeredNodes.begin(), registeredNodes.end(), out.node) !=
                registeredNodes.end())
                out.node->AskThreadToStop();
        const TAKENOUTSWITCH taken = takenOutSwitches.front();
        takenOutSwitches.erase(takenOutSwitches.begin());
        L2SWITCHNODE* sw = taken.node;

        // The popup lets go of the node (its monitor's request ends) once the
        // node is out of the list; the popup may wait for its monitor, so no
        // lock is held.
        if (switchTileHooks.hidePopupOf)
            switchTileHooks.hidePopupOf(sw);

        // The page that works on the switch is closed (its threads ended)
        // before anything of the node goes. A page of a lost switch is told
        // about only once the node is gone: the box's message loop then meets
        // no half removed switch (no tile timers, no popup requests on it).
        int32_t pageWasShown = 0;
        if (switchTileHooks.closePageOf)
            pageWasShown = switchTileHooks.closePageOf(sw, taken.explicitRemoval);

        const auto owned = std::find(registeredNodes.begin(), registeredNodes.end(), sw);
        const bool tileGoes = owned != registeredNodes.end();
        if (tileGoes) {
            // No lock is held while the worker is waited for; its requests
            // end on the stop within one send.
            sw->StopThread();
            if (switchTileHooks.destroy)
                switchTileHooks.destroy(sw);
            sw->iconWnd = nullptr;
            registeredNodes.erase(owned);
            delete sw;
        }

        if (taken.explicitRemoval == 0 && pageWasShown == 1)
            ShowMessageBox(LoadLocalizedString(2569), LoadStringById(STRING_ID_APP_TITLE),
                           BoxButtons::Ok, BoxIcon::Error);
        // A tile went: the view restacks the others. (A node that
        // registration did not make has no tile here.)
        if (tileGoes && networkStopping.load() == 0)
            platform::PostMessage(view.load(), UM_RELAYOUT);
    }
}
