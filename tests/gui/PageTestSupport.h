#pragma once
// Setting pages for window tests without a wire: the application's pages
// installed on a host widget standing in for the view's content (the frame
// is its child, as on the view), the application's message target handling
// UM_SCREEN_CLOSED and UM_REFOCUS_TOP_PAGE, message boxes recorded and
// answered, and switch nodes made active in theApp.switchNodes (they send
// nothing unless a test runs a request on them).

#include "app/App.h"
#include "app/AppMessageTarget.h"
#include "screens/InlineFrame.h"
#include "screens/Screen.h"
#include "screens/SettingPages.h"
#include "switch/L2SwitchNode.h"
#include "switch/SwitchData.h"

#include <QCoreApplication>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <QApplication>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace pagetest {

// A page of any size and controls whose requests are a function the test
// gives (run on the page's worker).
class TestPage : public CScreen {
public:
    TestPage(QSize size, std::vector<ScreenControl> table = {})
        : pageSize(size), rows(std::move(table))
    {
    }

    QSize PageSize() const override { return pageSize; }
    std::span<const ScreenControl> Controls() const override { return rows; }
    const SCREENRESULT* Result() const override { return result ? &*result : nullptr; }
    int32_t RunSetting(const ScreenSnapshot& in) override
    {
        ++runs;
        return run ? run(*this, in) : 0;
    }

    QSize pageSize;
    std::vector<ScreenControl> rows;
    std::optional<SCREENRESULT> result;
    std::function<int32_t(TestPage&, const ScreenSnapshot&)> run;
    std::atomic<int> runs{0};
};

class PageHost {
public:
    PageHost()
    {
        theApp.language = 0;
        host = std::make_unique<QWidget>();
        host->resize(2600, 1400);
        host->show();
        host->activateWindow();
        (void)QTest::qWaitForWindowActive(host.get());
        target = std::make_unique<CAppMessageTarget>(theApp);
        theApp.messageTarget.store(target.get());
        InstallSettingPages(theApp);
        SettingPages()->CreateFrame(host.get());
        theApp.messageBoxHook = [this](const std::string& text, const std::string&,
                                       CNorvelApp::BoxButtons, CNorvelApp::BoxIcon) {
            boxes.push_back(text);
            return boxAnswer;
        };
    }

    ~PageHost()
    {
        if (CInlineFrame* shown = Frame()) {
            shown->idle = 1;
            shown->OnClose();
        }
        Settle();
        SettingPages()->DeleteAllPages();
        for (L2SWITCHNODE* node : activeNodes) {
            node->active = 0;
            std::erase(theApp.switchNodes, node);
        }
        for (L2SWITCHNODE* node : registered) {
            if (std::erase(theApp.registeredNodes, node) == 0)
                continue;  // removed (and deleted) by the test
            std::erase(theApp.switchNodes, node);
            delete node;
        }
        host.reset();
        theApp.messageTarget.store(nullptr);
        theApp.messageBoxHook = nullptr;
    }

    // Shows a test page in the frame as an opener would (for node, or none).
    TestPage* ShowTestPage(QSize size, std::vector<ScreenControl> table = {},
                           L2SWITCHNODE* node = nullptr)
    {
        auto* page = new TestPage(size, std::move(table));
        page->switchNode = node;
        if (node)
            page->switchData = *node->data;
        if (theApp.OpenScreen(page) != 1)
            return nullptr;
        return page;
    }

    // Opens a page of a kind for node as the openers and the result pages'
    // buttons ask for it, with a title and the next-screen code.
    static int32_t OpenKind(int32_t kind, L2SWITCHNODE* node, int32_t nextScreen = SCREEN_NONE)
    {
        SCREENREQUEST request;
        request.page = kind;
        request.node = node;
        request.nextScreen = nextScreen;
        request.title = "Title";
        return theApp.settingPages.load()->Open(request);
    }

    // Handles what is posted, and what that posts in turn.
    static void Settle()
    {
        for (int round = 0; round < 6; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    CInlineFrame* Frame() const { return SettingPages()->Frame(); }
    CScreen* Shown() const { return SettingPages()->ShownPage(); }
    template <class Page>
    Page* ShownAs() const
    {
        return dynamic_cast<Page*>(Shown());
    }

    // A node identified as a registration leaves it, active in the list.
    L2SWITCHNODE* AddActiveNode(bool big = false)
    {
        std::unique_ptr<L2SWITCHNODE> node = MakeIdentifiedNode(big);
        theApp.switchNodes.push_back(node.get());
        activeNodes.push_back(node.get());
        owned.push_back(std::move(node));
        return activeNodes.back();
    }

    // The same, owned by the application as registration owns a node:
    // theApp.RemoveSwitchNode deletes it.
    L2SWITCHNODE* AddRegisteredNode()
    {
        L2SWITCHNODE* node = MakeIdentifiedNode(false).release();
        theApp.switchNodes.push_back(node);
        theApp.registeredNodes.push_back(node);
        registered.push_back(node);
        return node;
    }

    // Takes a node out of the active list (as a removal does first).
    void Deactivate(L2SWITCHNODE* node)
    {
        node->active = 0;
        std::erase(theApp.switchNodes, node);
    }

    std::unique_ptr<QWidget> host;
    std::unique_ptr<CAppMessageTarget> target;
    std::vector<std::string> boxes;
    int boxAnswer = CNorvelApp::BOX_OK;

private:
    static std::unique_ptr<L2SWITCHNODE> MakeIdentifiedNode(bool big)
    {
        auto node = std::make_unique<L2SWITCHNODE>();
        SWITCHDATA* record = node->GetOwnData();
        record->SetDefaults();
        record->modelName = big ? MODEL_NAME_24PORT : MODEL_NAME_8PORT;
        record->serialNumber = big ? "S24-0001" : "S8-0001";
        record->firmwareRevision = "1.00.00";
        NormalizeSwitchData(*record);
        node->AttachData(record, nullptr);
        node->active = 1;
        return node;
    }

    std::vector<L2SWITCHNODE*> registered;  // deleted here unless removed
    std::vector<L2SWITCHNODE*> activeNodes;
    std::vector<std::unique_ptr<L2SWITCHNODE>> owned;
};

// Sends a wheel turn to w at pos (w's coordinates) as the window system
// delivers one, so that an ignored turn goes on to the parents.
inline void TurnWheel(QWidget* w, QPoint pos, int delta)
{
    QWheelEvent wheel(QPointF(pos), w->mapToGlobal(QPointF(pos)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(w, &wheel);  // sendEvent would clear the spontaneous flag
}

}  // namespace pagetest
