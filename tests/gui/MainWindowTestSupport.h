#pragma once
// A main window for window tests: made and shown as the program's start-up
// makes it, with switch nodes whose tiles the view lays out, and a recorder
// of the monitoring cycle's UM_CHECK_LOST_SWITCHES posts (one per poll).

#include "app/App.h"
#include "platform/UserMessages.h"
#include "mainwnd/L2SwitchDlg.h"
#include "mainwnd/MainFrame.h"
#include "mainwnd/NorvelView.h"
#include "platform/Lock.h"
#include "platform/PostMessage.h"
#include "platform/Tick.h"
#include "switch/L2SwitchNode.h"
#include "switch/SwitchData.h"
#include "tests/support/Waits.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace mainwndtest {

// Counts the polls: PollSwitches posts UM_CHECK_LOST_SWITCHES first thing.
class PollRecorder : public QObject {
public:
    bool event(QEvent* event) override
    {
        if (platform::MessageOfEventType(event->type()) == UM_CHECK_LOST_SWITCHES) {
            polls.push_back(platform::GetTickCount());
            return true;
        }
        return QObject::event(event);
    }
    std::vector<uint32_t> polls;  // tick of each delivery
};

// Spins the event loop for ms milliseconds.
inline void Spin(int ms)
{
    QTest::qWait(ms);
}

// Spins until pred holds or ms pass; returns pred's last value.
template <class Pred>
bool SpinUntil(Pred pred, int ms)
{
    const uint32_t start = platform::GetTickCount();
    while (!pred()) {
        if (platform::GetTickCount() - start > static_cast<uint32_t>(ms))
            return false;
        QTest::qWait(5);
    }
    return true;
}

class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        theApp.language = 0;
        savedInterval = theApp.configData.watchInterval;
        savedTarget = theApp.messageTarget.load();
        theApp.messageTarget.store(&recorder);
        ASSERT_EQ(CreateMainWindow(), 1);
        createdAt = platform::GetTickCount();
        frame = static_cast<CMainFrame*>(theApp.mainWindow);
        ASSERT_NE(frame, nullptr);
        view = frame->view;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    }

    void TearDown() override
    {
        RemoveAllNodes();
        DestroyMainWindow();
        theApp.messageTarget.store(savedTarget);
        theApp.configData.watchInterval = savedInterval;
        theApp.focusPosition = 0;
        theApp.language = 0;
        // Posts still queued for the recorder are dropped with it.
        QCoreApplication::removePostedEvents(&recorder);
    }

    // A switch node with a record of the model and its tile, as registration
    // makes them (the tile asks the view for a layout when it is created).
    L2SWITCHNODE* AddNode(int32_t modelCode = 0)
    {
        auto* node = new L2SWITCHNODE;
        auto record = std::make_unique<SWITCHDATA>();
        record->SetDefaults();
        record->modelCode = modelCode;
        record->portCount = modelCode == 1 ? 8 : modelCode == 2 ? 24 : 0;
        node->data = record.get();
        records.push_back(std::move(record));
        node->active.store(1);
        {
            // The poll thread walks the list meanwhile.
            platform::Lock lock(theApp.switchListLock);
            theApp.switchNodes.push_back(node);
        }
        auto* tile = new CL2SwitchDlg(&view->topDialog);
        tile->node = node;
        tile->view = view;
        node->iconDlg = tile;
        tile->Create(&view->topDialog);
        return node;
    }

    // What a removal does to the windows: node out of the list, tile gone.
    void RemoveNode(L2SWITCHNODE* node)
    {
        {
            platform::Lock lock(theApp.switchListLock);
            auto& nodes = theApp.switchNodes;
            nodes.erase(std::remove(nodes.begin(), nodes.end(), node), nodes.end());
        }
        if (CL2SwitchDlg* tile = node->iconDlg) {
            tile->Detach();
            delete tile;
        }
        node->iconDlg = nullptr;
        delete node;
    }

    void RemoveAllNodes()
    {
        while (!theApp.switchNodes.empty())
            RemoveNode(theApp.switchNodes.front());
        records.clear();
    }

    void Send(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0)
    {
        platform::MessageEvent event(message, wParam, lParam);
        QCoreApplication::sendEvent(view, &event);
    }

    PollRecorder recorder;
    CMainFrame* frame = nullptr;
    CNorvelView* view = nullptr;
    std::vector<std::unique_ptr<SWITCHDATA>> records;
    int32_t savedInterval = 3;
    QObject* savedTarget = nullptr;
    uint32_t createdAt = 0;  // tick at which CreateMainWindow returned
};

// A main window whose poll thread starts on a 10 s interval: after the
// initial update's cycle the next one is 10 s away. Polls are counted as
// the recorder has them delivered; a poll's promptness is judged beside
// lateness, what the machine delays a sleeping thread meanwhile.
class PollFixture : public MainWindowFixture {
protected:
    void SetUp() override
    {
        originalInterval = theApp.configData.watchInterval;
        theApp.configData.watchInterval = 10;
        MainWindowFixture::SetUp();
    }
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        theApp.configData.watchInterval = originalInterval;
    }

    size_t Polls() const { return recorder.polls.size(); }
    // Waits for the count'th poll, one that must come.
    bool WaitForPoll(size_t count)
    {
        return SpinUntil([&] { return Polls() >= count; }, testsupport::kMustComeMs);
    }
    // Waits until the poll thread has taken the latest request, then has
    // the polls it posted before delivered: any poll still to come was
    // posted after the take, under the request's settings.
    bool WaitForRequestTaken()
    {
        const bool taken = SpinUntil(
            [&] {
                platform::Lock lock(view->pollLock);
                return view->pollRequest == 0;
            },
            testsupport::kMustComeMs);
        QCoreApplication::sendPostedEvents(&recorder);
        return taken;
    }
    // The longest the machine has delayed a sleeping thread so far, in ms.
    uint32_t Late() const { return lateness.WorstMs(); }

    testsupport::WakeLateness lateness;
    int32_t originalInterval = 3;
};

}  // namespace mainwndtest
