/*
 * Stands in for the application behind ISwitchHost, driven by fields that a test sets. A function
 * request passes through SendRequest, which records it and, when set to answer, remembers the
 * reply event and signals it; TakeResponse then hands out one fixed reply for that event. The
 * mutex lock guards the request counter, the pending event and the records, and the getters return
 * copies made under it. A listener registered during static initialization calls Reset() before
 * each test.
 */
#include "TestSwitchHost.h"

#include "platform/StringTable.h"

#include <gtest/gtest.h>

CTestSwitchHost::CTestSwitchHost()
{
    InstallSwitchHost(this);
}

CTestSwitchHost::~CTestSwitchHost()
{
    // Uninstalled so that no pointer to the destroyed host stays behind at exit.
    InstallSwitchHost(nullptr);
}

int32_t CTestSwitchHost::GetNextRequestId()
{
    std::lock_guard<std::mutex> guard(lock);
    // The counter is unsigned, so it wraps to 0 after its largest value instead of overflowing.
    // The first id is 0.
    return static_cast<int32_t>(nextId++);
}

int CTestSwitchHost::SendRequest(SWITCHPACKET& packet, const uint8_t*, platform::Event* replyEvent,
                                 std::atomic<int32_t>* sequenceIdOut, int useGivenId,
                                 int32_t givenId, ERRORINFO& error, const SENDSTOPS* stops)
{
    // GetNextRequestId takes the lock itself and std::mutex is not recursive, so the id must be
    // fetched before the guard below. The id is also published for sends that then fail.
    const int32_t id = useGivenId ? givenId : GetNextRequestId();
    packet.sequenceId = id;
    if (sequenceIdOut)
        sequenceIdOut->store(id);
    // Tested before sendResult, so a stopped send reports the interruption even while sends are
    // set to fail. The callback runs without the lock held.
    if (stops && stops->stopped && stops->stopped()) {
        error.Set(ERR_SEND_INTERRUPTED);
        return 0;
    }
    if (!sendResult) {
        error = sendError;
        return 0;
    }
    std::lock_guard<std::mutex> guard(lock);
    if (packet.applicationNumber == MSG_FUNCTION_REQUEST)
        sentFunctions.push_back(packet.body.functionRequest);
    if (answerOk && replyEvent && packet.applicationNumber == MSG_FUNCTION_REQUEST) {
        // Stored before the event is signalled, and under the lock, so a woken thread finds its
        // answer in TakeResponse. Only the latest answered event is remembered.
        answeredEvent = replyEvent;
        replyEvent->Set();
    }
    return 1;
}

int CTestSwitchHost::TakeResponse(SWITCHPACKET* packet, platform::Event* replyEvent)
{
    std::lock_guard<std::mutex> guard(lock);
    // The null test matters: with no answer pending, answeredEvent is null too, and a null
    // replyEvent would match it.
    if (!replyEvent || replyEvent != answeredEvent)
        return 0;
    // An answer can be taken once; a second call with the same event returns 0. A null packet
    // still uses it up.
    answeredEvent = nullptr;
    if (packet) {
        packet->applicationNumber = MSG_FUNCTION_RESPONSE;
        packet->body.functionResponse = FUNCTIONRESPONSE{};
        packet->body.functionResponse.result = RESULT_OK;
        packet->body.functionResponse.valueType = VALUE_NULL;
    }
    return 1;
}

int32_t CTestSwitchHost::SaveConfigFile(ERRORINFO& error)
{
    std::lock_guard<std::mutex> guard(lock);
    // Counted before the result is looked at, so failed saves count too.
    ++saves;
    if (!saveResult)
        error = saveError;
    return saveResult;
}

int32_t CTestSwitchHost::SaveConfigFileInBackground()
{
    std::lock_guard<std::mutex> guard(lock);
    ++saves;
    return saveResult;
}

int32_t CTestSwitchHost::WriteErrorLog(const std::string& switchText, const std::string& command,
                                       const std::string& description)
{
    std::lock_guard<std::mutex> guard(lock);
    errorLog.push_back({switchText, command, description});
    return 1;
}

std::string CTestSwitchHost::LoadLocalizedString(int32_t id) const
{
    return LoadStringById(language == 1 ? id + STRING_ID_JAPANESE_OFFSET : id);
}

std::string CTestSwitchHost::GetErrorMessage(int32_t code, const std::string& detail) const
{
    // Code 5 with detail "x" gives "error 5: x"; with no detail it gives "error 5".
    return "error " + std::to_string(code) + (detail.empty() ? "" : ": " + detail);
}

int32_t CTestSwitchHost::EnsureVlanNames(const SWITCHDATA*, int32_t)
{
    return 1;
}

int32_t CTestSwitchHost::OnSwitchEquipmentChanged(L2SWITCHNODE* node)
{
    std::lock_guard<std::mutex> guard(lock);
    equipmentChanges.push_back(node);
    return 1;
}

void CTestSwitchHost::LockRecordReaders()
{
    recordReaders.lock();
}

void CTestSwitchHost::UnlockRecordReaders()
{
    recordReaders.unlock();
    // Reset() leaves the hook empty, and calling an empty std::function throws.
    if (afterRecordReadersUnlock)
        afterRecordReadersUnlock();
}

void CTestSwitchHost::Reset()
{
    // nextId is not reset, so request ids go on rising from test to test and a test cannot count
    // on a particular one.
    std::lock_guard<std::mutex> guard(lock);
    language = 0;
    sendResult = 0;
    answerOk = 0;
    // An event of an earlier test may be gone, and a new one at the same address would otherwise
    // match its leftover answer.
    answeredEvent = nullptr;
    afterRecordReadersUnlock = nullptr;
    sentFunctions.clear();
    sendError = ERRORINFO{ERR_DEVICE_NOT_OPEN, std::string()};
    saveResult = 1;
    saveError = ERRORINFO{ERR_FILE_OPEN_FAILED, "/unwritable/config_qvr.txt"};
    saves = 0;
    errorLog.clear();
    equipmentChanges.clear();
}

std::vector<CTestSwitchHost::LOGENTRY> CTestSwitchHost::ErrorLog() const
{
    std::lock_guard<std::mutex> guard(lock);
    return errorLog;
}

std::vector<FUNCTIONREQUEST> CTestSwitchHost::SentFunctions() const
{
    std::lock_guard<std::mutex> guard(lock);
    return sentFunctions;
}

std::vector<L2SWITCHNODE*> CTestSwitchHost::EquipmentChanges() const
{
    std::lock_guard<std::mutex> guard(lock);
    return equipmentChanges;
}

int32_t CTestSwitchHost::Saves() const
{
    std::lock_guard<std::mutex> guard(lock);
    return saves;
}

CTestSwitchHost& TestHost()
{
    // Built on the first call, which also installs it as the host.
    static CTestSwitchHost host;
    return host;
}

namespace {

// Every test starts with the host as Reset() leaves it.
class ResetHostBeforeEachTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { TestHost().Reset(); }
};

// Installed before main, so that no test meets a node without a host.
[[maybe_unused]] const bool installedAtStart = [] {
    // The constant exists only so that its initializer runs this code. GoogleTest takes ownership
    // of the appended listener and deletes it.
    TestHost();
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetHostBeforeEachTest);
    return true;
}();

}  // namespace
