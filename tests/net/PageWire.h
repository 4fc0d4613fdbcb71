#pragma once
// Wire fixture of the setting pages: the main window made as the program
// makes it, the simulated switches (8-port and 24-port, kSwitch8 and
// kSwitch24) registered over the veth wire into records of the
// configuration data, the setting pages installed, and helpers to open a
// page from its real trigger, type, click, wait for the next page and read
// what the simulator received. Message boxes are recorded and answered with
// boxAnswer. Test thread = user-interface thread.

#include "app/App.h"
#include "app/AppMessageTarget.h"
#include "app/Topology.h"
#include "mainwnd/SwitchTileHooks.h"
#include "mainwnd/L2SwitchDlg.h"
#include "mainwnd/MainFrame.h"
#include "mainwnd/NorvelView.h"
#include "mainwnd/WindowCoordination.h"
#include "screens/Edit2.h"
#include "screens/InlineFrame.h"
#include "screens/Screen.h"
#include "screens/SettingPages.h"
#include "switch/L2SwitchNode.h"
#include "tests/net/NodeWire.h"
#include "tests/net/QtWire.h"
#include "tests/support/Waits.h"

#include <QApplication>
#include <QCursor>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace pagewire {

using nodetest::kSwitch24;
using nodetest::kSwitch8;

// $HOME set to a folder while it lives (the file dialogs first open there).
class ScopedHome {
public:
    explicit ScopedHome(const std::string& folder)
    {
        if (const char* home = std::getenv("HOME"))
            saved = home;
        setenv("HOME", folder.c_str(), 1);
    }
    ~ScopedHome()
    {
        if (saved)
            setenv("HOME", saved->c_str(), 1);
        else
            unsetenv("HOME");
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

private:
    std::optional<std::string> saved;
};

class PageWire : public nodetest::NodeWire {
protected:
    void SetUp() override
    {
        nettest::UseOffscreenApplication();
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs a QApplication (run this test on its own, as ctest does)";
        NodeWire::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        theApp.language = 0;
        theApp.network.GetMacAddress(pcMacAddress, -1);  // the tree's root
        {
            platform::Lock lock(theApp.configLock);
            theApp.configData.watchInterval = 2;
            theApp.configData.watchDownCount = 2;
        }
        theApp.messageBoxHook = [this](const std::string& text, const std::string&,
                                       CNorvelApp::BoxButtons, CNorvelApp::BoxIcon) {
            boxes.push_back(text);
            return boxAnswer;
        };
        target = std::make_unique<CAppMessageTarget>(theApp);
        theApp.messageTarget.store(target.get());
        InstallSwitchTileHooks();
        InstallWindowCoordination();
        InstallSettingPages(theApp);
        ASSERT_EQ(CreateMainWindow(), 1);
        frame = static_cast<CMainFrame*>(theApp.mainWindow);
        SettingPages()->CreateFrame(theApp.settingFrameParent);
        ASSERT_NE(SettingPages()->Frame(), nullptr);
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame, testsupport::kMustComeMs))
            << "the main window did not become active";
    }

    void TearDown() override
    {
        if (frame) {
            if (CInlineFrame* settingFrame = Frame()) {
                settingFrame->idle = 1;
                settingFrame->OnClose();
            }
            Spin(20);
            theApp.networkStopping = 1;
            theApp.ResetTopology();
            SettingPages()->DeleteAllPages();
            DestroyMainWindow();
            theApp.networkStopping = 0;
        }
        theApp.settingPages = nullptr;
        theApp.switchTileHooks = CNorvelApp::SWITCHTILEHOOKS{};
        theApp.messageTarget.store(nullptr);
        target.reset();
        theApp.messageBoxHook = nullptr;
        {
            platform::Lock lock(theApp.configLock);
            theApp.configData.RemoveAllSwitches();
            theApp.configData.Reset();
        }
        {
            platform::Lock lock(theApp.searchResponseLock);
            theApp.searchResponses.clear();
        }
        if (!theApp.IsReceiveDispatchRunning())
            theApp.StartReceiveDispatch();
        NodeWire::TearDown();
    }

    // Spins the event loop (posted messages, timers) for ms.
    static void Spin(int ms) { QTest::qWait(ms); }

    template <class Pred>
    static bool SpinUntil(Pred pred, int ms)
    {
        return QTest::qWaitFor(pred, ms);
    }

    L2SWITCHNODE* NodeOf(const SIMMAC& mac) const
    {
        for (L2SWITCHNODE* sw : theApp.switchNodes)
            if (sw->data && std::memcmp(sw->data->macAddress, mac.data(), MAC_ADDRESS_SIZE) == 0)
                return sw;
        return nullptr;
    }

    // Whether the node of instance id no longer stands for the switch: gone
    // from the list, or another node in its place. A node made after one was
    // deleted may take its address, so a node is told by its instance id.
    bool NodeReplaced(const SIMMAC& mac, uint64_t instanceId) const
    {
        const L2SWITCHNODE* now = NodeOf(mac);
        return !now || now->instanceId != instanceId;
    }

    // The switch once registered, shown as a tile and idle: the node as the
    // wait saw it so, or null after ms. It is not read again afterwards:
    // the tile's status poll may start a request (state 4) at any moment.
    L2SWITCHNODE* WaitForSwitch(const SIMMAC& mac, int ms = testsupport::kMustComeMs)
    {
        L2SWITCHNODE* found = nullptr;
        std::string seen;  // the last sample, for the failure
        const bool ready = SpinUntil(
            [&] {
                found = NodeOf(mac);
                if (!found) {
                    seen = "no node";
                    return false;
                }
                const int32_t state = found->data->state.load();
                const int32_t model = found->data->modelCode.load();
                const bool shown = found->iconDlg && found->iconDlg->isVisible();
                seen = "state " + std::to_string(state) + " model " + std::to_string(model) +
                       " tile " + std::to_string(found->iconDlg != nullptr) + " shown " +
                       std::to_string(shown);
                return shown && state == SWSTATE_IDLE && model != 0;
            },
            ms);
        if (!ready) {
            ADD_FAILURE() << "switch not registered and idle: " << seen;
            return nullptr;
        }
        return found;
    }

    // A double-click on the tile's picture outside its ports, as a user
    // makes it (the tiles in detail mode, the pointer over the tile).
    void DoubleClickTile(L2SWITCHNODE* node)
    {
        ShowDetails();
        CL2SwitchDlg* tile = node->iconDlg;
        ASSERT_NE(tile, nullptr);
        (void)tile->grab();  // painted: the picture's place is known
        const QPoint at = tile->imageRect.topLeft() + QPoint(3, 3);
        QCursor::setPos(tile->mapToGlobal(at));
        QTest::mouseDClick(tile, Qt::LeftButton, {}, at);
    }

    // The tiles in detail mode (those whose model is known), as the view's
    // message leaves them: the message handled before this returns.
    static void ShowDetails()
    {
        theApp.PostShowAllDetails();
        QCoreApplication::sendPostedEvents(theApp.view.load());
        Spin(20);
    }

    CInlineFrame* Frame() const { return SettingPages() ? SettingPages()->Frame() : nullptr; }
    CScreen* Shown() const { return SettingPages()->ShownPage(); }

    // The page of class Page once the frame shows it, null after ms.
    template <class Page>
    Page* WaitForPage(int ms = testsupport::kMustComeMs)
    {
        Page* page = nullptr;
        const bool shown = SpinUntil(
            [&] {
                page = dynamic_cast<Page*>(Shown());
                return page != nullptr && page->isVisible();
            },
            ms);
        return shown ? page : nullptr;
    }

    static void Type(CEdit2* edit, const QString& text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }

    static void Click(QPushButton* button)
    {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // The function requests with one Function ID a switch received.
    std::vector<SIMREQUESTLOG> Requests(const SIMMAC& mac, uint16_t functionId) const
    {
        std::vector<SIMREQUESTLOG> out;
        for (const SIMREQUESTLOG& entry : FunctionRequests(mac))
            if (entry.functionId == functionId)
                out.push_back(entry);
        return out;
    }

    // A path of exactly total characters below folder whose file name ends
    // in name, its folders made (each name well below the 255 a name may
    // have).
    static std::string MakeLongPath(const std::string& folder, size_t total,
                                    const std::string& name)
    {
        std::string path = folder;
        while (path.size() + 1 + name.size() + 101 < total) {
            path += "/" + std::string(100, 'd');
            std::filesystem::create_directory(path);
        }
        return path + "/" + std::string(total - path.size() - 1 - name.size(), 'n') + name;
    }

    // A file's whole content (empty when it cannot be read).
    static std::string FileText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string ConfigFileText() const { return FileText(ConfigFilePath()); }

    std::unique_ptr<CAppMessageTarget> target;
    CMainFrame* frame = nullptr;
    std::vector<std::string> boxes;
    int boxAnswer = CNorvelApp::BOX_OK;
};

}  // namespace pagewire
