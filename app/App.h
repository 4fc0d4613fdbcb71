#pragma once
// The application object: owns everything that lives as long as the program
// (network interface, configuration data, switch nodes, queues, locks) and
// offers the shared helpers. One global instance, theApp.
// Threads: the UI thread, the receive-dispatch thread, the capture thread (via
// its queue), switch and page workers. Each lock below guards what its name
// says; lock order: topologyLock, switchListLock, a node's own locks,
// networkLock, pendingLock (the others are taken alone).

#include "platform/Event.h"
#include "platform/Lock.h"
#include "protocol/ErrorInfo.h"
#include "protocol/MessageCodec.h"
#include "protocol/NetInterface.h"
#include "protocol/PacketInfo.h"
#include "app/ConfigData.h"
#include "app/Topology.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <thread>
#include <vector>

class QObject;
class L2SWITCHNODE;

class CNorvelApp {
public:
    CNorvelApp();
    ~CNorvelApp();
    CNorvelApp(const CNorvelApp&) = delete;
    CNorvelApp& operator=(const CNorvelApp&) = delete;

    // ---- Shared helpers: strings, language, conversions ----
    // The string-table text of id, or of id + 10000 when the user interface
    // is Japanese; empty when the entry does not exist.
    std::string LoadLocalizedString(int32_t id) const;
    // 1 Japanese, 0 English.
    int32_t GetLanguage() const;
    // The language from the user's locale: 1 when it is Japanese, else 0.
    // Decided once, when the application object is built.
    static int32_t DetectLanguage();

    // ---- Error messages and error log ----
    // The message for an error code and its detail text, in the user-interface
    // language; any code outside 1 to 51 gives "Unknown error code (%d).".
    // Touches no shared state.
    std::string GetErrorMessage(int32_t code, const std::string& detail) const;
    // Appends one four-line entry to error_log.txt in the data folder, under
    // errorLogLock. 1 when written, 0 when the file cannot be opened.
    int32_t WriteErrorLog(const std::string& switchText, const std::string& command,
                          const std::string& description);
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
    int32_t EnsureVlanNames(const SWITCHDATA* record, int32_t portCount);
    // Removes the entry of every VID of vids above 1 that no active switch
    // node holds in its VLAN table; VIDs still held stay and go to kept (when
    // given). Then sorts and saves. Always 1. UI thread.
    int32_t DeleteUnusedVlanNames(const std::vector<uint16_t>& vids, std::vector<uint16_t>* kept);
    // Writes data to path (whole, through a temporary file renamed over the
    // old one). 0 with ERR_FILE_OPEN_FAILED and the path in lastError when it
    // cannot be written; the old file is then left as it was.
    int32_t WriteConfigFile(CConfigData& data, const std::string& path);
    // WriteConfigFile of configData to the configuration file, the data
    // folder created first.
    int32_t SaveConfigFile();
    // Reads a configuration file into data: plain mode (filter null) or
    // filter mode (only the filter record's block). 1 when the file was read
    // to its end, 0 with ERR_FILE_OPEN_FAILED when it cannot be opened.
    int32_t ReadConfigFile(CConfigData& data, const std::string& path, SWITCHDATA* filter,
                           int32_t portCount, int32_t counterSlots);
    // ReadConfigFile of the configuration file into configData, 24 ports and
    // 5 counter slots.
    int32_t LoadConfigFile();
    // The full path of config_qvr.txt in the data folder.
    static std::string GetConfigFilePath();

    // ---- Request engine and receive dispatch ----
    // The next sequence number (under requestIdLock); wraps after 2^32.
    int32_t GetNextRequestId();
    // Fills the packet's header (reserved 0, the sequence number, the adapter's
    // MAC as source, destinationMac), encodes it and sends one frame. With a
    // reply event the request is registered as waiting (for responses from
    // destinationMac) before the frame leaves; with sequenceIdOut the number is
    // stored there before the frame leaves. useGivenId 1 sends with givenId,
    // 0 takes the next number. Returns 1 when sent, else 0 with the failure in
    // error, the caller's own record (no other thread writes it).
    int SendRequest(SWITCHPACKET& packet, const uint8_t* destinationMac,
                    platform::Event* replyEvent, std::atomic<int32_t>* sequenceIdOut,
                    int useGivenId, int32_t givenId, ERRORINFO& error);
    // Unregisters the waiting request of replyEvent and returns its answered
    // flag, copying the response into packet when one is given and it came;
    // 0 when the event is not registered.
    int TakeResponse(SWITCHPACKET* packet, platform::Event* replyEvent);
    // Drains the network interface's receive queue and routes every frame.
    void ProcessReceivedFrames();
    // UM_FRAMES_RECEIVED: the same drain on the user-interface thread, for a
    // network interface without notifyEvent.
    void OnFramesReceived();
    static unsigned ReceiveDispatchThreadProc(CNorvelApp* app);
    // Start (stop event reset first) and stop (stop event, then join) of the
    // receive-dispatch thread. Start returns 0 with ERR_RECEIVE_THREAD_FAILED
    // in lastError when the thread cannot be created, 1 when it runs.
    int StartReceiveThread();
    void StopReceiveThread();
    bool IsReceiveThreadRunning() const { return receiveThread.joinable(); }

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
    // its branch; a deeper one gets UM_REFLECT_BEGIN on its tile.
    void OnForgetRootSwitch(L2SWITCHNODE* sw);
    // Removes the switch node at index of switchNodes (explicitRemoval: the
    // network is being stopped). Always 1. The registration code's.
    int32_t RemoveSwitchNode(int32_t index, int32_t explicitRemoval);
    // Empties the tree (start-up, shutdown), removing every switch node.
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

    // ---- Members ----
    ERRORINFO lastError;

    // Strings, error log and configuration data. configLock guards configData
    // (monitoring values, VLAN-name table, record list) and the configuration
    // file: saves, reads and every change of the table or the list take it.
    // It may be taken with other locks held; inside it only errorLogLock is
    // taken. errorLogLock guards error_log.txt; no lock is taken inside it.
    CConfigData configData;
    platform::CriticalSection configLock;
    platform::CriticalSection errorLogLock;
    std::atomic<int32_t> logSendSeen{0};     // a read met "#log send"
    std::atomic<int32_t> logReceiveSeen{0};  // a read met "#log receive"
    std::atomic<int32_t> logClearSeen{0};    // a read met "#log clear"
    int32_t language = DetectLanguage();  // 1 Japanese user interface, 0 English

    // Request engine and receive dispatch. Threads: every requesting thread
    // sends (networkLock, then pendingLock inside it); the receive-dispatch
    // thread routes, holding one of pendingLock, searchResponseLock,
    // switchListLock at a time and never networkLock.
    CNetInterface network;
    uint32_t nextRequestId = 0;  // requestIdLock; unsigned so that it wraps
    std::vector<PACKETINFO> pendingRequests;  // pendingLock; in registration order
    std::atomic<int32_t> searchRequestId{-1};  // latest search request, -1 before the first
    std::list<SWITCHPACKET> searchResponses;  // searchResponseLock; for the user-interface thread
    platform::CriticalSection requestIdLock;
    platform::CriticalSection networkLock;  // around every frame sent and every re-open
    platform::CriticalSection pendingLock;
    platform::CriticalSection searchResponseLock;
    platform::CriticalSection switchListLock;  // walks of the switch list off the UI thread
    platform::Event receiveStopEvent;     // auto-reset: ends the receive-dispatch thread
    platform::Event framesReceivedEvent;  // auto-reset: the network interface's notifyEvent
    std::thread receiveThread;
    // Target of UM_SEARCH_RESPONSES_QUEUED (the view); posts to null are dropped.
    std::atomic<QObject*> view{nullptr};

    // Topology and monitoring. The tree (app/Topology.h) is changed on the
    // user-interface thread under topologyLock (before switchListLock); the
    // poll thread reads it under topologyLock and walks switchNodes under
    // switchListLock. switchNodes changes only on the user-interface thread,
    // under switchListLock (registration adds, RemoveSwitchNode takes out).
    std::vector<L2SWITCHNODE*> switchNodes;  // in registration order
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
    int32_t deferredAdapterStatus = -1;  // -1 none, else the status to handle
    std::vector<L2SWITCHNODE*> deferredForgets;

    // Adapter watcher. Its thread reads network's chosen adapter and takes
    // networkLock only for a re-open; start and stop are the user-interface
    // thread's.
    platform::Event adapterWatchStopEvent;  // auto-reset: ends the watcher
    std::thread adapterWatchThread;
    std::atomic<uint32_t> adapterReopenCount{0};  // re-opens the watcher ran
};

extern CNorvelApp theApp;
