#pragma once
// Wire fixture of the port pages, on the setting pages' wire fixture: both
// simulated switches registered through the main window, searches stopped
// afterwards (a case's preparation must not start a reflection), helpers to
// prepare a switch and its record alike, open a page from a double-click on
// a tile's port and the summary's Configure button, read the settings the
// switch received as text, and check the result page, the switch's checksum
// and the configuration file.

#include "platform/UserMessages.h"
#include "platform/PostMessage.h"
#include "protocol/FunctionTable.h"
#include "screens/ResultPages.h"
#include "screens/ScreenSwitchPort.h"
#include "tests/net/PageWire.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace porttest {

using nodetest::kSwitch24;
using nodetest::kSwitch8;

// The VIDs of the VLAN name table, in its order.
inline std::vector<int32_t> TableVids()
{
    platform::Lock lock(theApp.configLock);
    std::vector<int32_t> vids;
    for (int32_t e = 0; e < theApp.configData.vlanCount; ++e)
        vids.push_back(theApp.configData.vlanNames[e].vid);
    return vids;
}

class PortPagesWire : public pagewire::PageWire {
protected:
    void SetUp() override
    {
        PageWire::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NE(WaitForSwitch(kSwitch8), nullptr);
        ASSERT_NE(WaitForSwitch(kSwitch24), nullptr);
        platform::PostMessage(theApp.view.load(), UM_SET_POLLING, static_cast<uintptr_t>(-1));
        ASSERT_TRUE(SpinUntil([] { return PollingOffTaken(); }, testsupport::kMustComeMs))
            << "the poll thread did not take the request to stop polling";
        // The answers of the last search sent before are handled now: each
        // switch answered it, and a read behind each answer returned (the
        // switch's frames arrive and are dispatched in order), so the
        // answers' notice is posted to the view.
        const int32_t last = theApp.searchRequestId.load();
        for (const SIMMAC& mac : {kSwitch8, kSwitch24}) {
            ASSERT_TRUE(
                SpinUntil([&] { return AnsweredSearch(mac, last); }, testsupport::kMustComeMs))
                << "the switch did not answer the last search";
            FUNCTIONREQUEST read{};
            read.functionId = FindFunctionByName("port-speed")->functionId;
            read.operation = OP_GET;
            read.valueType = VALUE_NULL;
            read.index1 = 1;
            read.indexType = INDEX_PORT;
            FUNCTIONRESPONSE response{};
            ASSERT_EQ(Node(mac).SendFunctionRequest(read, &response), 1)
                << Node(mac).GetLastError().code;
        }
        QCoreApplication::sendPostedEvents(theApp.view.load());
        Spin(20);
    }

    // The switch took the search of that number (its answer, if any, went
    // out before).
    bool AnsweredSearch(const SIMMAC& mac, int32_t sequenceId) const
    {
        for (const SIMREQUESTLOG& entry : sim->GetRequestLog(mac))
            if (entry.kind == MSG_SEARCH_REQUEST && entry.sequenceId == sequenceId)
                return true;
        return false;
    }

    // The poll thread took a request to stop polling: it sends no search
    // from now on.
    static bool PollingOffTaken()
    {
        auto* view = static_cast<CNorvelView*>(theApp.view.load());
        platform::Lock lock(view->pollLock);
        return view->pollEnabled == 0 && view->pollRequest == 0;
    }

    L2SWITCHNODE& Node(const SIMMAC& mac) const { return *NodeOf(mac); }

    // Puts the switch and its record into a case's state: prepare runs the
    // node's setters in mode 0 (sent and stored, nothing saved) or writes the
    // record alone; then the checksums are agreed, the record saved and the
    // switch's log emptied.
    L2SWITCHNODE& Prepare(const SIMMAC& mac, const std::function<void(L2SWITCHNODE&)>& prepare)
    {
        L2SWITCHNODE& node = Node(mac);
        if (prepare)
            prepare(node);
        node.UpdateSettingsChecksum(1);
        EXPECT_EQ(theApp.SaveConfigFile(), 1);
        sim->ClearRequestLog(mac);
        return node;
    }

    void Reject(const SIMMAC& mac, const char* function, int32_t index1 = 0)
    {
        const FUNCTIONINFO* f = FindFunctionByName(function);
        ASSERT_NE(f, nullptr) << function;
        ASSERT_TRUE(sim->RejectFunction(
            mac, SIMREJECT{f->functionId, index1, -1, RESULT_ILLEGAL_PARAMETER}));
    }

    // The settings the switch received since the last call, as
    // "name set|def index1[/index2][ =value]" (reads are left out).
    std::vector<std::string> Sent(const SIMMAC& mac)
    {
        std::vector<std::string> out;
        for (const SIMREQUESTLOG& r : FunctionRequests(mac)) {
            if (r.operation != OP_SET && r.operation != OP_SET_DEFAULT)
                continue;
            const FUNCTIONINFO* f = FindFunctionById(r.functionId);
            std::string line = f ? f->name : "?";
            line += r.operation == OP_SET ? " set" : " def";
            if (r.index1)
                line += " " + std::to_string(r.index1);
            if (r.index2)
                line += "/" + std::to_string(r.index2);
            if (r.operation == OP_SET)
                line += " =" + std::to_string(r.value);
            out.push_back(line);
        }
        sim->ClearRequestLog(mac);
        return out;
    }

    // A double-click on port (0-based) of the node's tile in detail mode.
    void DoubleClickPort(L2SWITCHNODE& node, int32_t port)
    {
        ShowDetails();
        CL2SwitchDlg* tile = node.iconDlg;
        ASSERT_NE(tile, nullptr);
        (void)tile->grab();
        const auto& rects =
            node.data->modelCode == MODEL_8PORT ? hitRects8.data() : hitRects24.data();
        const TILERECT& r = rects[port + 1];
        const QPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        QCursor::setPos(tile->mapToGlobal(at));
        QTest::mouseDClick(tile, Qt::LeftButton, {}, at);
    }

    // The port summary from a double-click on the port, then its Configure
    // button.
    template <class Page>
    Page* OpenFromSummary(L2SWITCHNODE& node, int32_t port, int32_t buttonId)
    {
        DoubleClickPort(node, port);
        CScreenSwitchPort* summary = WaitForPage<CScreenSwitchPort>();
        EXPECT_NE(summary, nullptr) << "the double-click opened no port summary";
        if (!summary)
            return nullptr;
        EXPECT_EQ(summary->port, port);
        Click(summary->Button(buttonId));
        return WaitForPage<Page>();
    }

    // The page that ends a run: the success page (success) or the message
    // page, with its title, first two lines and next-screen code.
    CResultScreen* ExpectResult(bool success, int32_t titleId, int32_t line1Id,
                                const std::string& line2, int32_t nextScreen)
    {
        CResultScreen* result = nullptr;
        if (success)
            result = WaitForPage<CScreenSwitch3SecondWait>();
        else
            result = WaitForPage<CScreenSwitchMessage>();
        EXPECT_NE(result, nullptr) << (success ? "no success page" : "no message page");
        if (!result)
            return nullptr;
        EXPECT_EQ(result->title, CScreen::Str(titleId));
        EXPECT_EQ(result->lines[0], CScreen::Str(line1Id));
        EXPECT_EQ(result->lines[1], line2);
        EXPECT_EQ(result->nextScreen, nextScreen);
        return result;
    }

    // The texts and codes a page's run ends with.
    struct PAGERESULT {
        int32_t titleId;
        int32_t successTextId;
        int32_t failureTextId;
        int32_t failureScreen;  // the message page's next-screen code
    };

    // OK on a filled page, then everything a run leaves: the result page,
    // the settings the switch received, the record (check), the switch's
    // checksum and the configuration file, and the result page's way back
    // (the summary after a success, the page anew after a failure).
    template <class Page>
    void ApplyAndCheck(const SIMMAC& mac, Page* page, int32_t okId, const PAGERESULT& texts,
                       bool success, const std::string& failureDetail,
                       const std::vector<std::string>& requests,
                       const std::function<void(const SWITCHDATA&)>& check)
    {
        Click(page->Button(okId));
        CResultScreen* result = ExpectResult(
            success, texts.titleId, success ? texts.successTextId : texts.failureTextId,
            success ? "" : failureDetail, success ? SCREEN_PORT : texts.failureScreen);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(Sent(mac), requests);
        if (check)
            check(*Node(mac).data);
        ExpectInStep(mac);
        Click(result->Button(CResultScreen::IDC_RESULT_BUTTON));
        if (success)
            EXPECT_NE(WaitForPage<CScreenSwitchPort>(), nullptr);
        else
            EXPECT_NE(WaitForPage<Page>(), nullptr);
    }

    // The message of a setting the switch refused.
    static std::string Refused() { return theApp.GetErrorMessage(ERR_ILLEGAL_PARAMETER, ""); }

    // The simulated switch holds what the record says (equal checksums), and
    // the configuration file holds the records as they are.
    void ExpectInStep(const SIMMAC& mac)
    {
        ExpectSwitchHoldsRecord(mac);
        ExpectFileCurrent();
    }

    void ExpectSwitchHoldsRecord(const SIMMAC& mac)
    {
        int32_t checksum = 0;
        ASSERT_TRUE(sim->GetChecksum(mac, checksum));
        EXPECT_EQ(checksum, Node(mac).data->settingsChecksum);
    }

    void ExpectFileCurrent()
    {
        const std::string expected = dataFolder + "/expected_config.txt";
        ASSERT_EQ(theApp.WriteConfigFile(theApp.configData, expected), 1);
        std::ifstream in(expected, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        EXPECT_EQ(ConfigFileText(), text.str())
            << "the configuration file differs from the records";
    }
};

// A test name from a case's description.
inline std::string CaseName(const char* text)
{
    std::string name;
    for (const char c : std::string(text))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

}  // namespace porttest
