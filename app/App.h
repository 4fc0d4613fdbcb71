#pragma once
// The application object: owns everything that lives as long as the program
// (network interface, configuration data, switch nodes, queues, locks) and
// offers the shared helpers. One global instance, theApp.
// Threads: the UI thread, the capture thread (which routes what it reads),
// switch and page workers. Each lock below guards what its name
// says; lock order: topologyLock, switchListLock, a node's own locks,
// networkLock, pendingLock (the others are taken alone).
// A switch's reflection hold (CReflectionHold) comes before all of them:
// it waits for the switch's running configuration check to end, and the
// check takes configLock, errorLogLock, networkLock and pendingLock before
// it ends, so a thread holds no lock while it waits for a hold. A hold
// taken inside a held one of the same switch, or one that gives way to a
// running check (IfIdle), waits for nothing and may be taken under locks.

#include "platform/Event.h"
#include "platform/InterruptibleLock.h"
#include "platform/Lock.h"
#include "platform/RegularFile.h"
#include "protocol/ErrorInfo.h"
#include "protocol/MessageCodec.h"
#include "protocol/NetInterface.h"
#include "protocol/PacketInfo.h"
#include "app/ConfigBackup.h"
#include "app/ConfigSaveNotice.h"
#include "app/ConfigData.h"
#include "app/ErrorLogBounds.h"
#include "app/PopupKinds.h"
#include "app/SettingPages.h"
#include "app/Topology.h"
#include "app/WindowHooks.h"
#include "switch/SwitchHost.h"

#include <QRect>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <list>
#include <string>
#include <thread>
#include <vector>

class QObject;
class QWidget;
class L2SWITCHNODE;
class CAppMessageTarget;
class CSingleInstance;
class CPopupDlg;

// The switch layer reaches the application through ISwitchHost; the
// application installs itself as the host when it is built.
class CNorvelApp : public ISwitchHost {
public:
    CNorvelApp();
    ~CNorvelApp();
    CNorvelApp(const CNorvelApp&) = delete;
    CNorvelApp& operator=(const CNorvelApp&) = delete;

    // ---- Shared helpers: strings, language, conversions ----
    // The string-table text of id, or of id + 10000 when the user interface
    // is Japanese; empty when the entry does not exist.
    std::string LoadLocalizedString(int32_t id) const override;
    // 1 Japanese, 0 English.
    int32_t GetLanguage() const override;
    // The language from the user's locale: 1 when it is Japanese, else 0.
    // Decided once, when the application object is built.
    static int32_t DetectLanguage();

    // ---- Error messages and error log ----
    // The message for an error code and its detail text, in the user-interface
    // language; any code outside 1 to 51 gives "Unknown error code (%d).".
    // Touches no shared state.
    std::string GetErrorMessage(int32_t code, const std::string& detail) const override;
    // Appends one four-line entry to error_log.txt in the data folder, under
    // errorLogLock. 1 when written, 0 when the file cannot be opened. The log
    // stays bounded: a field is cut after kErrorLogFieldMaxCharacters, an
    // entry equal to a recent one is only counted (its count written at most
    // hourly, when it leaves the table of recent entries and at
    // FlushErrorLogRepeats), and a log that would pass kErrorLogSizeLimit
    // becomes the old generation first.
    int32_t WriteErrorLog(const std::string& switchText, const std::string& command,
                          const std::string& description) override;
    // Writes the counts of the repeated entries not yet written. At exit.
    void FlushErrorLogRepeats();
    // The entries as the log holds them: CR LF line ends, the code page of
    // the user-interface language.
    std::string FormatErrorLogEntries(const std::vector<CErrorLogRepeats::WRITE>& writes) const;
    // The full path of the error log.
    static std::string GetErrorLogPath();

    // ---- Configuration data and configuration file ----
    // VLAN-name table of configData (always the application's own), under
    // configLock. AddOrRenameVlan: name null gives the default name; existed
    // (when given) tells whether the VID was there; 0 for a VID outside 1 to
    // 4094 or a new VID with the table full.
    int32_t AddOrRenameVlan(int32_t vid, const char* name, int32_t* existed);
    std::string GetVlanName(int32_t vid);
    void SortVlanTable();
    // Adds default names for the access and trunk VLANs of the first
    // portCount ports of the record that have none. Always 1.
    int32_t EnsureVlanNames(const SWITCHDATA* record, int32_t portCount) override;
    // Removes the entry of every VID of vids above 1 that no active switch
    // node holds in its VLAN table; VIDs still held stay and go to kept (when
    // given). Then sorts and saves (SaveConfigFileInBackground). 1 when the
    // file was saved, 0 when not (the user is told why). UI thread.
    int32_t DeleteUnusedVlanNames(const std::vector<uint16_t>& vids, std::vector<uint16_t>* kept);
    // Writes data to path (whole, through a temporary file renamed over the
    // old one). 0 with ERR_FILE_OPEN_FAILED and the path in error (the
    // caller's own record; lastError without one) when it cannot be written;
    // the old file is then left as it was.
    // With fault, the reason of a failure as the file system gave it.
    int32_t WriteConfigFile(CConfigData& data, const std::string& path, ERRORINFO& error,
                            platform::FILEFAULT* fault = nullptr);
    int32_t WriteConfigFile(CConfigData& data, const std::string& path);
    // WriteConfigFile of configData to the configuration file, the data
    // folder created first. Any thread with its own error record; the one
    // without writes lastError and is the user-interface thread's. While the
    // file is held (it could not be read at start) nothing is written and
    // the result is 0. A failure leaves configSaveNotice behind: the next
    // registration pass saves again. The caller shows the failure.
    int32_t SaveConfigFile(ERRORINFO& error) override;
    int32_t SaveConfigFile();
    // A save that no page reports (start-up, registration, reflection, VLAN
    // names, a loaded file): a failure is told to the user once per cause
    // (TellConfigFileProblem). 1 when saved. Any thread.
    int32_t SaveConfigFileInBackground() override;
    // SaveConfigFile that also gives the reason of a failure (the failing
    // path is error's text).
    int32_t SaveConfigFile(ERRORINFO& error, std::string& reason);
    // At start: clears the temporary files of saves that no running save can
    // own, reads the configuration file and rewrites it at once. No file:
    // the defaults. A file that is there but cannot be read (permissions, an
    // I/O error, not a regular file) is held: left as it is, never written
    // in this run, and the user is told its path and why. User-interface
    // thread.
    void OpenConfigFileAtStart();
    // Temporary files of saves older than this belong to no running save.
    static constexpr long STALE_TEMPORARY_SECONDS = 600;
    // The reason of a file fault as the user reads it.
    std::string DescribeFileFault(const platform::FILEFAULT& fault) const;
    // Tells the user text (in a box on the user-interface thread, posted
    // with UM_CONFIG_FILE_PROBLEM) and writes it to the error log, once per
    // cause until a save succeeds. Any thread.
    void TellConfigFileProblem(const std::string& text, const std::string& cause);
    // The cause of a problem with the file at path, for TellConfigFileProblem.
    static std::string ConfigFileProblemCause(const std::string& path, const std::string& reason)
    {
        return path + "\n" + reason;
    }
    // UM_CONFIG_FILE_PROBLEM: shows every told text not yet shown.
    void OnConfigFileProblem();
    // switchListLock (the capture thread's lookup by MAC), then configLock
    // (every save); unlocked in the reverse order.
    void LockRecordReaders() override;
    void UnlockRecordReaders() override;
    // Reads a configuration file into data: plain mode (filter null) or
    // filter mode (only the filter record's block). 1 when the file was read
    // to its end, 0 with ERR_FILE_OPEN_FAILED when it cannot be opened.
    // With fault, why the file could not be read.
    int32_t ReadConfigFile(CConfigData& data, const std::string& path, SWITCHDATA* filter,
                           int32_t portCount, int32_t counterSlots,
                           platform::FILEFAULT* fault = nullptr);
    // ReadConfigFile of the configuration file into configData, 24 ports and
    // 5 counter slots.
    int32_t LoadConfigFile(platform::FILEFAULT* fault = nullptr);
    // The full path of config_qvr.txt in the data folder.
    static std::string GetConfigFilePath();

    // ---- Request engine and receive dispatch ----
    // The next sequence number (under requestIdLock); wraps after 2^32.
    int32_t GetNextRequestId() override;
    // Fills the packet's header (reserved 0, the sequence number, the adapter's
    // MAC as source, destinationMac), encodes it and sends one frame. With a
    // reply event the request is registered as waiting (for responses from
    // destinationMac) before the frame leaves; with sequenceIdOut the number is
    // stored there before the frame leaves. useGivenId 1 sends with givenId,
    // 0 takes the next number. Returns 1 when sent, else 0 with the failure in
    // error, the caller's own record (no other thread writes it). With stops,
    // the wait for networkLock ends on a stop at once, however many threads
    // wait and whoever holds it, and the stops are looked at again under it
    // before anything is sent: a stopped request ends within its own send.
    int SendRequest(SWITCHPACKET& packet, const uint8_t* destinationMac,
                    platform::Event* replyEvent, std::atomic<int32_t>* sequenceIdOut,
                    int useGivenId, int32_t givenId, ERRORINFO& error,
                    const SENDSTOPS* stops) override;
    // Unregisters the waiting request of replyEvent and returns its answered
    // flag, copying the response into packet when one is given and it came;
    // 0 when the event is not registered.
    int TakeResponse(SWITCHPACKET* packet, platform::Event* replyEvent) override;
    // Drains the network interface's receive queue and routes every frame:
    // the network interface's frame handler, on the capture thread.
    void ProcessReceivedFrames();
    // UM_FRAMES_RECEIVED: the same drain on the user-interface thread, for a
    // network interface without notifyEvent.
    void OnFramesReceived();
    // Start and stop of the receive dispatch: while it is stopped the frames
    // taken from the queue are dropped, not routed. Stop waits for a drain
    // in progress. Start returns 1.
    int StartReceiveDispatch();
    void StopReceiveDispatch();
    bool IsReceiveDispatchRunning() const { return dispatching.load(); }

    // ---- Topology and monitoring ----
    // Places every queued search response in the topology tree, queues the
    // placed switches for registration, marks them answering, asks for a
    // reflection when the checksums differ and copies their neighbours.
    // User-interface thread (UM_SEARCH_RESPONSES_QUEUED).
    void ProcessSearchResponses();
    // One monitoring cycle (poll thread): UM_CHECK_LOST_SWITCHES to
    // messageTarget, one search request, one more search counted per switch.
    void PollSwitches();
    // The search request of a cycle: parameter 30, the adapter's MAC, and the
    // eight node MACs when the tree is full. Reads the tree under topologyLock.
    void BuildSearchRequest(SEARCHREQUEST& request);
    // Removes lost switches hanging directly below the PC (with their
    // branches) unless kept or being changed. Always 1. User-interface thread.
    int32_t CheckLostSwitches();
    void OnCheckLostSwitches();
    // UM_ADAPTER_STATUS: any status but 1 (up) removes the oldest branch.
    void OnAdapterStatus(uintptr_t status);
    // UM_FORGET_ROOT_SWITCH: a switch directly below the PC goes at once with
    // its branch; a deeper one gets UM_REFLECT_BEGIN on its tile. While the
    // tree changes the forget waits, naming the switch by its instanceId.
    void OnForgetRootSwitch(L2SWITCHNODE* sw);
    // The same for the listed switch of that instanceId (the message's
    // argument); none listed, nothing happens.
    void OnForgetRootSwitchById(uint64_t instanceId);
    // Removes the switch node at index of switchNodes (explicitRemoval: the
    // network is being stopped): takes it out of the list, then finishes it.
    // Always 1. The registration code's.
    int32_t RemoveSwitchNode(int32_t index, int32_t explicitRemoval);
    // The two halves of a removal. A tree change under topologyLock only
    // takes the switch out of the list (active 0, leave notice); the rest
    // waits for its popup, page and worker, so it runs in
    // FinishSwitchRemovals once the lock is released (and at the end of
    // every TreeChangeScope): the poll thread needs topologyLock meanwhile.
    void TakeOutSwitchNode(int32_t index, int32_t explicitRemoval);
    void FinishSwitchRemovals();
    // Empties the tree (start-up, shutdown), removing every switch node;
    // asked while the tree is being changed, once that change has ended.
    void ResetTopology();
    // While one lives, the tree or the switch list is being changed on the
    // user-interface thread. A removal may show a message box whose nested
    // loop dispatches messages: the handlers that change the tree then only
    // note their work, and it runs when the outermost scope ends.
    class TreeChangeScope {
    public:
        explicit TreeChangeScope(CNorvelApp& owner);
        ~TreeChangeScope();
        TreeChangeScope(const TreeChangeScope&) = delete;
        TreeChangeScope& operator=(const TreeChangeScope&) = delete;

    private:
        CNorvelApp& app;
    };
    bool IsTreeChanging() const { return treeChangeDepth > 0; }
    // Runs what the handlers noted while the tree was being changed.
    void RunDeferredTreeChanges();

    // ---- Adapter watcher ----
    // Starts the thread that checks the adapters once a second; 1 when it
    // runs (also when it ran already), else 0 with ERR_RECEIVE_THREAD_FAILED
    // in lastError. User-interface thread.
    int StartAdapterWatcher();
    // Sets adapterWatchStopEvent and waits for the thread without a limit;
    // nothing when it does not run. User-interface thread, no lock held.
    void StopAdapterWatcher();
    bool IsAdapterWatcherRunning() const { return adapterWatchThread.joinable(); }
    static unsigned AdapterWatchThreadProc(CNorvelApp* app);
    // The thread's body: waits up to a second on the stop event and the
    // kernel's link and address notifications (a notification only restarts
    // the wait); after each quiet second it lists the adapters, re-opens the
    // chosen one when the list changed since the last check, and posts
    // UM_ADAPTER_STATUS with the chosen adapter's operational status (Windows
    // numbers) to messageTarget when the adapter is in the list.
    void WatchAdapter();
    // Close, OpenAdapter and StartCapture of network under networkLock,
    // whatever their results; skipped while networkStopping is 1 (the
    // adapter stays closed until StartNetwork opens it).
    void ReopenAdapter();

    // ---- Start-up, stop and thread messages ----
    // Start-up in its order, on the user-interface thread once the
    // QApplication exists: 1 to go on, 0 to end the program (a message box
    // has told why, unless the adapter choice was cancelled or another
    // instance runs). ExitInstance runs after it in either case.
    int InitInstance();
    // Stops capture, closes the adapter, deletes every switch record and the
    // start-up's Qt objects. Returns the exit code, 0.
    int ExitInstance();
    // Before the main window closes: marks the network as stopping, aborts
    // every node's requests, stops the receive dispatch and the
    // adapter watcher (each waited for without a limit, no lock held), then
    // empties the topology (one leave notice per switch node).
    void Shutdown();
    // Power suspend: the shown popup hidden and its target reset, polling
    // stopped, then as Shutdown but the adapter watcher keeps running, and
    // the adapter is closed under networkLock. 1, or 0 with the network
    // interface's failure in lastError.
    int32_t StopNetwork();
    // The stop both share, from marking the network as stopping to the
    // emptied topology; the adapter watcher only when asked.
    void StopSwitchTraffic(bool stopAdapterWatcher);
    // Resume: networkStopping 0, the receive dispatch again, the chosen
    // adapter opened and capture started under networkLock, then UM_RELOAD to
    // the view (an immediate poll). 1, or 0 with the failure in lastError.
    int32_t StartNetwork();
    // UM_FATAL_COMM_ERROR (lParam: the failing read's result): pauses
    // capture, shows "Fatal communication error (%d)." with the title as
    // caption, then asks the main window to close (closeMainWindowHook).
    void OnFatalCommError(uintptr_t wParam, intptr_t lParam);
    // productVersion := the version compiled into the program.
    void ReadProductVersion();
    std::string GetVersion() const { return productVersion; }

    // Message boxes. app/ draws no windows: the window layer installs
    // messageBoxHook (mainwnd/AppMessageBox.h), tests install their own.
    enum class BoxButtons { Ok, OkCancel };
    enum class BoxIcon { None, Error, Warning, Information, Question };
    static constexpr int BOX_OK = 1;
    static constexpr int BOX_CANCEL = 2;
    // Shows a modal box without owner and returns the button pressed.
    using MessageBoxHook = std::function<int(const std::string& text, const std::string& caption,
                                             BoxButtons buttons, BoxIcon icon)>;
    // The box through messageBoxHook; without a hook the text goes to the
    // standard error and the answer is OK for an OK box, Cancel otherwise.
    int ShowMessageBox(const std::string& text, const std::string& caption, BoxButtons buttons,
                       BoxIcon icon);

    // ---- Switch registration and removal (tile) ----
    // UM_ADD_SWITCHES, and called by ProcessSearchResponses after each entry
    // it queues: registers every queued switch, first in first out. While no
    // tile maker is installed (no windows) nothing can be registered and the
    // entries stay queued. User-interface thread.
    void OnAddSwitches();
    // Makes the placed switch a managed one: its node and tile, the identity
    // fetch (waited for on this thread until the worker says it ended, at
    // most IDENTITY_WAIT_MS), the stored record bound (or a new one saved),
    // the checksums compared. 1 done or nothing to do, 0 not registered this
    // time (the next response tries again). A switch whose configuration
    // check runs is left to it: only its answer is noted (1).
    int32_t RegisterDiscoveredSwitch(TOPOLOGYNODE* node, const SWITCHPACKET& response);
    static constexpr uint32_t IDENTITY_WAIT_MS = 500;
    // The saves registration makes. While a batch is open (a pass of
    // ProcessSearchResponses, OnAddSwitches, one registration) they are noted
    // and made as one save, whole and atomic as every save, when the
    // outermost batch closes; a record whose block is read back from the
    // file has its noted changes saved first. User-interface thread.
    class ConfigSaveBatch {
    public:
        explicit ConfigSaveBatch(CNorvelApp& owner);
        ~ConfigSaveBatch();
        ConfigSaveBatch(const ConfigSaveBatch&) = delete;
        ConfigSaveBatch& operator=(const ConfigSaveBatch&) = delete;

    private:
        CNorvelApp& app;
    };
    // A save registration needs because record changed: at once outside a
    // batch, else when the batch closes.
    void NoteRegistrationSave(const SWITCHDATA* record);
    // Makes the noted save now, when there is one, or when a save failed
    // since the last that succeeded (configSaveNotice); a failure is told.
    void FlushRegistrationSave();
    // The window side of registration and removal. The windows install it
    // (mainwnd/SwitchTileHooks.cpp, InstallSwitchTileHooks); tests may
    // install their own. Every hook runs on the user-interface thread.
    struct SWITCHTILEHOOKS {
        // Constructs the node's tile (no window yet) with node and view set,
        // stores it as the node's iconDlg and returns the object that takes
        // the node's repaints and reflection messages; null when it cannot.
        std::function<QObject*(L2SWITCHNODE*)> make;
        // Creates the tile's window, hidden, as a child of the top dialog;
        // the tile then asks the view for a layout and posts itself
        // UM_REFLECT_END. Runs under switchListLock.
        std::function<void(L2SWITCHNODE*)> create;
        // Destroys the tile (iconDlg null): it lets go of the node at once
        // and is deleted when control is back in the event loop.
        std::function<void(L2SWITCHNODE*)> destroy;
        // Hides the popup when it shows the node (the node is already out
        // of switchNodes; no lock held).
        std::function<void(L2SWITCHNODE*)> hidePopupOf;
        // Closes the setting page that works on the node, waiting for its
        // threads (explicit: the network is being stopped). 1 when such a
        // page was shown in a visible setting frame, else 0.
        std::function<int32_t(L2SWITCHNODE*, int32_t)> closePageOf;
        // Stops the popup's monitor thread (it starts again when the popup
        // is next shown); used when the network stops.
        std::function<void()> stopPopupMonitor;
    };

    // ---- Hover popup and configuration-failed dialog (popup) ----
    // Shows the "configuration failed" dialog for one switch modally, with
    // the main window as parent: the MAC text, the error log's path and every
    // line of failedCommands (which the caller keeps and deletes). Nothing
    // without windows. User-interface thread.
    void ShowConfigFailedDialog(std::string macText, const std::list<std::string>* failedCommands);

    // ---- Main window and top page (mainwnd) ----
    // The window coordination of the top page. What needs the windows runs
    // through the installed IAppWindows (app/WindowHooks.h); without one
    // there is no window to show, focus or refresh. User-interface thread
    // unless said.
    // Keyboard positions of the top page's button ring (focusPosition).
    static constexpr int32_t FOCUS_VIEW_ALL_DETAIL = 0;
    static constexpr int32_t FOCUS_VIEW_ALL_ICONS = 1;
    static constexpr int32_t FOCUS_RELOAD = 2;
    static constexpr int32_t FOCUS_CLOSE = 3;
    // Installed by the window layer before InitInstance; tests install their
    // own or none.
    void InstallWindows(IAppWindows* hooks) { windows.store(hooks); }
    // Creates the popup (a child of popupParent); the setting frame joins it
    // when it exists. Called once by the main frame.
    void CreateChildWindows();
    // The node at index of switchNodes when it is active, else null (also for
    // an index outside the list); GetActiveNodeIcon gives that node's tile.
    L2SWITCHNODE* GetActiveNode(int32_t index) const;
    class CL2SwitchDlg* GetActiveNodeIcon(int32_t index) const;
    // The switch with this MAC address (6 octets) wherever it stands in
    // switchNodes, when it is ready to be acted on: active, identified (model
    // code 1 or 2) and bound to its stored record in configData. Null
    // otherwise: lost, its identity still pending, or still on its own
    // record. What a page aimed at a switch the user saw looks up at the
    // click, since a position in the list changes with every removal.
    L2SWITCHNODE* FindRegisteredNode(const uint8_t* mac);
    // Post UM_RELOAD, UM_SHOW_ALL_ICONS, UM_SHOW_ALL_DETAILS and
    // UM_SETTING_FRAME_EXTENT (wParam x, lParam y) to the view; nothing
    // before the view exists.
    void PostReload();
    void PostShowAllIcons();
    void PostShowAllDetails();
    void PostSettingFrameExtent(int32_t x, int32_t y);
    // Shows (show 1) or hides (show 0) the popup for one kind, node, port
    // index and anchor (screen coordinates); a hide for another popup than
    // the shown one does nothing. Returns 1.
    int32_t ShowPopup(int32_t show, int32_t kind, L2SWITCHNODE* node, int32_t index,
                      const QRect& anchor);
    // 1 unless the cursor is over the visible setting frame (its caption tab,
    // or its body while not rolled up).
    int32_t IsCursorOutsideSettingFrame();
    // Keyboard focus back to the shown setting page, else to the remembered
    // button of the top page's dialog of focusPosition.
    void RestoreFocus();
    // Repaints the setting frame when it exists and is visible.
    void RedrawSettingFrame();
    // Stores focusPosition and posts UM_FOCUS_BUTTON to the dialog that
    // holds that button.
    void SetFocusPosition(int32_t position);
    // UM_REFOCUS_TOP_PAGE: UM_FOCUS_BUTTON for the stored focusPosition.
    void OnRefocusTopPage();
    // After a fan notification (capture thread): only posts.
    int32_t OnSwitchEquipmentChanged(L2SWITCHNODE* node) override;
    // At the start (null) and end (node) of a reflection: refreshes the page
    // the setting frame shows.
    int32_t OnSwitchStateChanged(L2SWITCHNODE* node);
    // The setting frame's idle flag: 0 while a page's worker or a firmware
    // update runs. Without a setting frame the program is idle.
    int32_t IsSettingFrameIdle() const;

    // ---- Setting pages ----
    // The openers: each asks settingPages for one page (bodies in
    // app/AppScreens.cpp). 1 when the page shows or nothing was to be done
    // (the frame busy), 0 when the switch is lost or the page could not be
    // made (lastError says which). A switch argument may be null only where
    // said; ports are 0-based; texts are UTF-8.
    int32_t OpenAdminScreen();
    int32_t OpenAdminControlScreen();
    int32_t OpenAdminSaveConfigScreen(L2SWITCHNODE* sw);  // sw may be null
    int32_t OpenAdminLoadConfigScreen(L2SWITCHNODE* sw);  // sw may be null
    int32_t OpenSwitchEquipScreen(L2SWITCHNODE* sw);
    int32_t OpenSwitchNameScreen(L2SWITCHNODE* sw);
    int32_t OpenSwitchFirmUpdateScreen(L2SWITCHNODE* sw);
    int32_t OpenSwitchFirmUpdatingScreen(L2SWITCHNODE* sw, const std::string& firmwarePath);
    int32_t OpenSwitchEconomyScreen(L2SWITCHNODE* sw);
    int32_t OpenSwitchEconomyChangeScreen(L2SWITCHNODE* sw, int32_t mode);
    int32_t OpenSwitchCommonScreen(L2SWITCHNODE* sw);
    int32_t OpenSwitchMirrorScreen(L2SWITCHNODE* sw);
    int32_t OpenSwitchVlanIDScreen(L2SWITCHNODE* sw);
    int32_t OpenSwitchPortScreen(L2SWITCHNODE* sw, int32_t port);
    int32_t OpenSwitchBaseScreen(L2SWITCHNODE* sw, int32_t port);
    int32_t OpenSwitchQoSScreen(L2SWITCHNODE* sw, int32_t port);
    int32_t OpenSwitchVlanScreen(L2SWITCHNODE* sw, int32_t port);
    int32_t OpenSwitchMultiVlanScreen(L2SWITCHNODE* sw, int32_t port);
    int32_t OpenSwitchFrameCounterScreen(L2SWITCHNODE* sw, int32_t port);
    // The result pages (sw may be null).
    int32_t OpenSwitch3SecondWaitScreen(const std::string& title, const std::string& line1,
                                        const std::string& line2, const std::string& line3,
                                        L2SWITCHNODE* sw, int32_t port, int32_t nextScreen);
    int32_t OpenSwitchMessageScreen(const std::string& title, const std::string& line1,
                                    const std::string& line2, const std::string& line3,
                                    const std::string& line4, L2SWITCHNODE* sw, int32_t port,
                                    int32_t nextScreen);
    int32_t OpenSwitchRebootScreen(const std::string& title, const std::string& text,
                                   L2SWITCHNODE* sw, int32_t port, int32_t nextScreen);
    // Shows a page an opener made; UM_SCREEN_CLOSED deletes a closed one.
    int32_t OpenScreen(CScreen* page);
    void OnScreenClosed(CScreen* page);
    // The setting frame and its pages (screens/ installs them at start-up);
    // null until then, and every opener fails with ERR_SCREEN_CREATE_FAILED.
    // Read by the capture thread too (OnSwitchEquipmentChanged).
    std::atomic<ISettingPages*> settingPages{nullptr};
    // The pages opened and not yet deleted, newest first: normally the shown
    // page and, for a moment, the page it replaces. User-interface thread.
    std::list<CScreen*> screens;

    // ---- Members ----
    // The user-interface thread's failure record; other threads get their
    // own (SendRequest, SaveConfigFile with a record).
    ERRORINFO lastError;

    // Strings, error log and configuration data. configLock guards configData
    // (monitoring values, VLAN-name table, record list) and the configuration
    // file: saves, reads and every change of the table or the list take it.
    // It may be taken with other locks held; inside it errorLogLock is taken,
    // and the VLAN-ID table page sends its removal requests under it (so
    // networkLock and pendingLock follow it there), having held the
    // switch's reflection first. errorLogLock guards error_log.txt; no lock
    // is taken inside it.
    CConfigData configData;
    platform::CriticalSection configLock;
    platform::CriticalSection errorLogLock;
    CErrorLogRepeats errorLogRepeats;        // errorLogLock
    std::atomic<int32_t> logSendSeen{0};     // a read met "#log send"
    std::atomic<int32_t> logReceiveSeen{0};  // a read met "#log receive"
    std::atomic<int32_t> logClearSeen{0};    // a read met "#log clear"
    CConfigBackup configBackup;              // configLock; files the reader refused lines of
    CConfigSaveNotice configSaveNotice;      // failed saves and what the user was told
    // Why the configuration file could not be read at start, while it is
    // held for that; empty otherwise. configLock.
    std::string configFileHeld;
    int32_t language = DetectLanguage();  // 1 Japanese user interface, 0 English

    // Request engine and receive dispatch. Threads: every requesting thread
    // sends (networkLock, then pendingLock inside it); the capture thread
    // routes what it read (the network interface's frame handler), holding
    // one of pendingLock, searchResponseLock, switchListLock at a time and
    // never networkLock, so no thread that holds one of those three may wait
    // for the capture thread to stop, nor for networkLock while the dispatch
    // runs (networkLock's holder may be stopping the capture thread: the
    // leave notices under switchListLock go out only after StopSwitchTraffic
    // has stopped the dispatch).
    CNetInterface network;
    uint32_t nextRequestId = 0;               // requestIdLock; unsigned so that it wraps
    std::vector<PACKETINFO> pendingRequests;  // pendingLock; in registration order
    // Routers that answered requests and are still setting their events
    // (counted up under pendingLock, down after the sets).
    std::atomic<int32_t> eventsBeingSet{0};
    std::atomic<int32_t> searchRequestId{-1};  // latest search request, -1 before the first
    std::list<SWITCHPACKET> searchResponses;   // searchResponseLock; for the user-interface thread
    platform::CriticalSection requestIdLock;
    platform::InterruptibleLock networkLock;  // around every frame sent and every re-open
    platform::CriticalSection pendingLock;
    platform::CriticalSection searchResponseLock;
    platform::CriticalSection switchListLock;  // walks of the switch list off the UI thread
    // Held for a whole drain of the receive queue (before the three above);
    // guards the start and stop of the dispatch.
    platform::CriticalSection dispatchLock;
    std::atomic<bool> dispatching{false};
    // Target of UM_SEARCH_RESPONSES_QUEUED (the view); posts to null are dropped.
    std::atomic<QObject*> view{nullptr};

    // Topology and monitoring. The tree (app/Topology.h) is changed on the
    // user-interface thread under topologyLock (before switchListLock); the
    // poll thread reads it under topologyLock and walks switchNodes under
    // switchListLock. switchNodes changes only on the user-interface thread,
    // under switchListLock (registration adds, TakeOutSwitchNode takes out).
    std::vector<L2SWITCHNODE*> switchNodes;   // in registration order
    std::list<ADDSWITCHINFO> addSwitchQueue;  // addSwitchLock
    int32_t processingSearchResponses = 0;    // processingLock
    platform::CriticalSection topologyLock;
    platform::CriticalSection processingLock;
    platform::CriticalSection addSwitchLock;
    // 1 while the network is being stopped: removals are explicit.
    std::atomic<int32_t> networkStopping{0};
    // Target of the application's thread messages (UM_CHECK_LOST_SWITCHES,
    // UM_ADAPTER_STATUS, UM_FORGET_ROOT_SWITCH...); posts to null are dropped.
    std::atomic<QObject*> messageTarget{nullptr};
    // Re-entry guard of TreeChangeScope and the work noted meanwhile
    // (user-interface thread only).
    int32_t treeChangeDepth = 0;
    int32_t deferredSearchResponses = 0;
    int32_t deferredLostCheck = 0;
    int32_t deferredAdapterStatus = -1;     // -1 none, else the status to handle
    std::vector<uint64_t> deferredForgets;  // instanceIds
    int32_t deferredReset = 0;              // ResetTopology was asked meanwhile

    // Adapter watcher. Its thread reads network's chosen adapter and takes
    // networkLock only for a re-open; start and stop are the user-interface
    // thread's.
    platform::Event adapterWatchStopEvent;  // auto-reset: ends the watcher
    std::thread adapterWatchThread;
    std::atomic<uint32_t> adapterReopenCount{0};  // re-opens the watcher ran

    // Start-up, stop and thread messages. The user-interface thread's alone;
    // the hooks are set by the window layer (or a test) before InitInstance.
    int32_t focusPosition = 0;  // top-page keyboard position; the first button
    // Windows of the top page, published when the view is made; not owned.
    QWidget* topDialog = nullptr;
    QWidget* bottomDialog = nullptr;
    QWidget* settingFrameParent = nullptr;
    QWidget* popupParent = nullptr;
    // What the hover popup shows.
    int32_t popupShown = 0;
    int32_t popupKind = POPUP_NONE;
    L2SWITCHNODE* popupNode = nullptr;
    int32_t popupIndex = -1;
    QRect popupAnchor;                                // empty
    std::string productVersion;                       // empty until ReadProductVersion
    platform::CriticalSection configErrorDialogLock;  // the "configuration failed" dialog
    MessageBoxHook messageBoxHook;
    std::function<void()> raiseWindowHook;      // a later instance asks for the window
    std::function<void()> closeMainWindowHook;  // post a close to the main window
    // The target of messageTarget and the single-instance lock and socket,
    // made by InitInstance, deleted by ExitInstance.
    std::unique_ptr<CAppMessageTarget> messageTargetObject;
    std::unique_ptr<CSingleInstance> singleInstance;

    // Switch registration and removal (tile). User-interface thread only.
    SWITCHTILEHOOKS switchTileHooks;
    // Nodes that registration made and removal deletes (switchNodes may also
    // list nodes that others own).
    std::vector<L2SWITCHNODE*> registeredNodes;
    // Switches taken out of switchNodes whose removal is still to finish,
    // in the order they were taken out (deepest first).
    struct TAKENOUTSWITCH {
        L2SWITCHNODE* node;
        int32_t explicitRemoval;
    };
    std::vector<TAKENOUTSWITCH> takenOutSwitches;
    // Open save batches and the records changed since the last save they made.
    int32_t saveBatchDepth = 0;
    std::vector<const SWITCHDATA*> unsavedRecords;

    // Hover popup (popup): made by the window layer (CreateChildWindows) as a
    // child of popupParent, destroyed with it; not owned. User-interface thread.
    CPopupDlg* popup = nullptr;

    // Main window and top page (mainwnd): the main frame, made by
    // CreateMainWindow and deleted by DestroyMainWindow; not owned here.
    QWidget* mainWindow = nullptr;
    // The window layer's side of the coordination; not owned. Read by the
    // capture thread too (OnSwitchEquipmentChanged).
    std::atomic<IAppWindows*> windows{nullptr};
};

extern CNorvelApp theApp;
