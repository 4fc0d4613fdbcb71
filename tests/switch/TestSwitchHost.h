#pragma once
// The switch tests' host: no wire and no application. Sends fail with
// sendError; with sendResult 1 they are taken as sent, and with answerOk 1 a
// function request is answered at once with result 0 and no value (what a
// switch answers to a set). Every function request that went is recorded.
// Saves give saveResult and saveError (a background save only saveResult); error-log entries and equipment
// notices are recorded; texts come from the program's string tables in
// language. Installed before the first test runs; Reset() between tests.

#include "switch/SwitchHost.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CTestSwitchHost final : public ISwitchHost {
public:
    CTestSwitchHost();
    ~CTestSwitchHost();

    struct LOGENTRY {
        std::string switchText;
        std::string command;
        std::string description;
    };

    int32_t GetNextRequestId() override;
    int SendRequest(SWITCHPACKET& packet, const uint8_t* destinationMac,
                    platform::Event* replyEvent, std::atomic<int32_t>* sequenceIdOut,
                    int useGivenId, int32_t givenId, ERRORINFO& error,
                    const SENDSTOPS* stops) override;
    int TakeResponse(SWITCHPACKET* packet, platform::Event* replyEvent) override;
    int32_t SaveConfigFile(ERRORINFO& error) override;
    int32_t SaveConfigFileInBackground() override;
    int32_t WriteErrorLog(const std::string& switchText, const std::string& command,
                          const std::string& description) override;
    std::string LoadLocalizedString(int32_t id) const override;
    int32_t GetLanguage() const override { return language; }
    std::string GetErrorMessage(int32_t code, const std::string& detail) const override;
    int32_t EnsureVlanNames(const SWITCHDATA* record, int32_t portCount) override;
    int32_t OnSwitchEquipmentChanged(L2SWITCHNODE* node) override;
    void LockRecordReaders() override;
    void UnlockRecordReaders() override;

    void Reset();
    std::vector<LOGENTRY> ErrorLog() const;
    std::vector<FUNCTIONREQUEST> SentFunctions() const;
    std::vector<L2SWITCHNODE*> EquipmentChanges() const;
    int32_t Saves() const;

    // Set by a test before it runs the node; read by the node's threads.
    int32_t language = 0;
    int sendResult = 0;
    int answerOk = 0;
    ERRORINFO sendError{ERR_DEVICE_NOT_OPEN, std::string()};
    int32_t saveResult = 1;
    ERRORINFO saveError{ERR_FILE_OPEN_FAILED, "/unwritable/config_qvr.txt"};
    // The record readers' lock, as a stand-in reader on another thread takes
    // it; afterRecordReadersUnlock, when set, runs on the rewriting thread
    // each time it has let go of it, the moment such a reader can come in.
    std::recursive_mutex recordReaders;
    std::function<void()> afterRecordReadersUnlock;

private:
    mutable std::mutex lock;
    uint32_t nextId = 0;
    int32_t saves = 0;
    std::vector<LOGENTRY> errorLog;
    std::vector<FUNCTIONREQUEST> sentFunctions;
    platform::Event* answeredEvent = nullptr;
    std::vector<L2SWITCHNODE*> equipmentChanges;
};

// The one host of the switch tests.
CTestSwitchHost& TestHost();
