#pragma once
// Wire fixture of the tests that stop the tool's wire helper (SIGSTOP) while
// configuration checks send: every send then waits for its whole deadline and
// fails, and the switches' answers wait in the helper. The teardown lets the
// helper go on whatever the test left. Also the equipment page's factory
// default, clicked again while it is refused because a check is in progress,
// and how long the window thread is held, less what the machine withheld.

#include "screens/ScreenSwitchEquip.h"
#include "tests/net/HeldTime.h"
#include "tests/net/HelperProcesses.h"
#include "tests/net/PageWire.h"
#include "tests/support/Waits.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace stalledwire {

using heldtime::Clock;
using heldtime::HELDTIME;
using heldtime::MsSince;

// What the clicks of ClickFactoryDefaultWhileRefused came to. The held
// times leave out what the machine withheld from the window thread.
struct FACTORYCLICKS {
    int count = 0;
    bool refused = true;    // the last click was refused: a check is in progress
    int64_t longestMs = 0;  // the longest single click, held
    int64_t tookMs = 0;     // from the first click to the end of the last, held
    int64_t wallMs = 0;     // the same on the clock
};

class StalledHelperWire : public pagewire::PageWire {
protected:
    void TearDown() override
    {
        if (stoppedHelper > 0)
            ::kill(stoppedHelper, SIGCONT);
        stoppedHelper = 0;
        PageWire::TearDown();
    }

    // Stops the tool's one wire helper.
    void StopHelper()
    {
        const auto helpers = nettest::HelperChildrenOf(getpid());
        ASSERT_EQ(helpers.size(), 1u);
        ASSERT_EQ(::kill(helpers[0].first, SIGSTOP), 0);
        stoppedHelper = helpers[0].first;
        ASSERT_TRUE(SpinUntil(
            [&] {
                const auto now = nettest::HelperChildrenOf(getpid());
                return now.size() == 1 && now[0].second == 'T';
            },
            testsupport::kMustComeMs));
    }

    void ContinueHelper()
    {
        ASSERT_EQ(::kill(stoppedHelper, SIGCONT), 0);
        stoppedHelper = 0;
    }

    // The equipment page's factory-default button of the switch.
    QPushButton* OpenFactoryDefault(L2SWITCHNODE* node)
    {
        DoubleClickTile(node);
        auto* page = WaitForPage<CScreenSwitchEquip>(testsupport::kMustComeMs);
        return page ? page->Button(CScreenSwitchEquip::IDC_EQUIP_FACTORY_DEFAULT) : nullptr;
    }

    // Clicks factory default, and again 300 ms after each click refused
    // because a configuration check is in progress, for ms at most or until
    // the button is gone.
    FACTORYCLICKS ClickFactoryDefaultWhileRefused(QPushButton* button, int64_t ms)
    {
        const std::string inProgress = theApp.GetErrorMessage(ERR_CONFIG_SYNC_IN_PROGRESS, {});
        const QPointer<QPushButton> alive(button);
        FACTORYCLICKS clicks;
        const HELDTIME took;
        while (clicks.refused && alive && took.WallMs() < ms) {
            boxes.clear();
            const HELDTIME click;
            Click(alive);
            if (HasFatalFailure())
                break;
            ++clicks.count;
            clicks.longestMs = std::max(clicks.longestMs, click.Ms());
            clicks.refused = std::find(boxes.begin(), boxes.end(), inProgress) != boxes.end();
            if (clicks.refused)
                Spin(300);
        }
        clicks.tookMs = took.Ms();
        clicks.wallMs = took.WallMs();
        return clicks;
    }

    pid_t stoppedHelper = 0;
};

}  // namespace stalledwire
