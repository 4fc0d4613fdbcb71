#pragma once
// What the switch layer needs of the program around it: the request engine
// that sends and matches its frames, the configuration file its changes go
// to, the error log, the texts and language of the user interface, and the
// windows' notice of a changed equipment state. The application object
// implements it and installs itself when it is built; tests install a small
// host of their own. Every member may be called from any thread.

#include "platform/Event.h"
#include "protocol/ErrorInfo.h"
#include "protocol/MessageCodec.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

struct SWITCHDATA;
class L2SWITCHNODE;

// What ends a send before its frame leaves, also while it waits for its turn
// behind another thread's send: one of events signalled (looked at, none
// consumed) or stopped() true. stopped reads flags only (no system call);
// each stop sets its flag before it signals its event.
struct SENDSTOPS {
    std::span<platform::Event* const> events;
    std::function<bool()> stopped;
};

class ISwitchHost {
public:
    // The next sequence number of a request.
    virtual int32_t GetNextRequestId() = 0;
    // Sends one request frame (see CNorvelApp::SendRequest); 1 when sent,
    // else 0 with the failure in error, the caller's own record. With stops,
    // a stop that comes before the frame leaves (while another thread's send
    // holds up this one's turn, too) ends the send at once and sends nothing
    // (ERR_SEND_INTERRUPTED).
    virtual int SendRequest(SWITCHPACKET& packet, const uint8_t* destinationMac,
                            platform::Event* replyEvent, std::atomic<int32_t>* sequenceIdOut,
                            int useGivenId, int32_t givenId, ERRORINFO& error,
                            const SENDSTOPS* stops) = 0;
    // Unregisters the waiting request of replyEvent and returns its answered
    // flag, copying the response into packet when one is given.
    virtual int TakeResponse(SWITCHPACKET* packet, platform::Event* replyEvent) = 0;
    // Saves the configuration file; 0 with the failure in error, the
    // caller's own record.
    virtual int32_t SaveConfigFile(ERRORINFO& error) = 0;
    // Saves the configuration file for a change that no page reports; the
    // host tells the user of a failure and saves again later. 1 when saved.
    virtual int32_t SaveConfigFileInBackground() = 0;
    // Appends one entry to the error log; 1 when written.
    virtual int32_t WriteErrorLog(const std::string& switchText, const std::string& command,
                                  const std::string& description) = 0;
    // The text of a string-table id in the user-interface language.
    virtual std::string LoadLocalizedString(int32_t id) const = 0;
    // 1 Japanese, 0 English.
    virtual int32_t GetLanguage() const = 0;
    // The message of an error code and its detail text.
    virtual std::string GetErrorMessage(int32_t code, const std::string& detail) const = 0;
    // Default names for the access and trunk VLANs of the record's ports.
    virtual int32_t EnsureVlanNames(const SWITCHDATA* record, int32_t portCount) = 0;
    // A notice changed the node's equipment state (the fan): the windows that
    // show it refresh. Capture thread; only posts.
    virtual int32_t OnSwitchEquipmentChanged(L2SWITCHNODE* node) = 0;
    // The locks under which other threads read a record in use (the capture
    // thread its MAC, a save all of it), taken around a rewrite that none of
    // them may see half done; unlocked in the reverse order. Re-entrant.
    virtual void LockRecordReaders() = 0;
    virtual void UnlockRecordReaders() = 0;

protected:
    ~ISwitchHost() = default;
};

// Holds the host's record readers' locks while it lives.
class CRecordReadersLock {
public:
    CRecordReadersLock();
    ~CRecordReadersLock();
    CRecordReadersLock(const CRecordReadersLock&) = delete;
    CRecordReadersLock& operator=(const CRecordReadersLock&) = delete;

private:
    ISwitchHost& host;
};

// The installed host. Install before the first switch node works and keep it
// for the nodes' whole life; null uninstalls.
void InstallSwitchHost(ISwitchHost* host);
// Uninstalls host when it is the installed one; another installed host stays.
void UninstallSwitchHost(ISwitchHost* host);
ISwitchHost& SwitchHost();
