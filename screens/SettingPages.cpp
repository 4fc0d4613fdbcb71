#include "screens/SettingPages.h"

#include "app/App.h"
#include "mainwnd/PointerTracker.h"
#include "screens/InlineFrame.h"
#include "screens/PageTable.h"
#include "screens/Screen.h"
#include "switch/L2SwitchNode.h"

#include <QPointer>

#include <algorithm>
#include <memory>

namespace {

std::unique_ptr<CSettingPages> installedPages;

bool IsActiveNode(const CNorvelApp& app, const L2SWITCHNODE* node)
{
    for (int32_t i = 0; i < static_cast<int32_t>(app.switchNodes.size()); ++i)
        if (app.GetActiveNode(i) == node)
            return true;
    return false;
}

}  // namespace

CSettingPages::CSettingPages(CNorvelApp& owner) : app(owner) {}

CSettingPages::~CSettingPages() = default;

void CSettingPages::CreateFrame(QWidget* parent)
{
    if (frame || !parent)
        return;
    frame = new CInlineFrame(parent);
    postTarget = frame;
    QObject::connect(frame, &QObject::destroyed, [this] {
        postTarget = nullptr;
        frame = nullptr;
    });
}

CScreen* CSettingPages::ShownPage() const
{
    return frame ? frame->screen : nullptr;
}

int32_t CSettingPages::IsIdle() const
{
    const CInlineFrame* shown = frame;
    return shown ? shown->idle.load() : 1;
}

int32_t CSettingPages::Open(const SCREENREQUEST& request)
{
    if (IsIdle() == 0)
        return 1;  // a worker or a firmware update runs
    const bool holdsIdle = request.page == PAGE_FIRM_UPDATING;
    if (holdsIdle && frame)
        frame->idle = 0;
    const auto fail = [&](int32_t result) {
        if (holdsIdle && frame)
            frame->idle = 1;
        return result;
    };
    if (request.node && !IsActiveNode(app, request.node)) {
        // The switch has been lost.
        if (holdsIdle && frame)
            frame->idle = 1;
        if (frame)
            frame->OnClose();
        return 0;
    }
    const PAGEROW* row = FindPage(request.page);
    std::unique_ptr<CScreen> page = row ? row->make() : nullptr;
    if (!page) {
        app.lastError = ERRORINFO{row ? ERR_MEMORY_EXHAUSTED : ERR_SCREEN_CREATE_FAILED, ""};
        return fail(0);
    }
    page->switchNode = request.node;
    if (request.node && request.node->data)
        page->switchData = *request.node->data;
    page->port = request.port;
    page->TakeArguments(request);
    if (OpenScreen(page.release()) != 1)
        return fail(0);
    return 1;
}

int32_t CSettingPages::OpenScreen(CScreen* page)
{
    app.screens.push_front(page);
    // The page shown until now closes at once; it leaves the list when its
    // UM_SCREEN_CLOSED is handled. It is not always the oldest in the list:
    // a page closed just before may still wait there for its message.
    for (CScreen* older : app.screens)
        if (older != page && older->IsCreated() && !older->IsClosed())
            older->OnClose();
    if (!frame || !page->CreateScreen(frame)) {
        // A page without a window is of no use: it goes at once. The page
        // shown before is closed already, so the frame closes when its
        // UM_SCREEN_CLOSED arrives.
        app.screens.remove(page);
        delete page;
        app.lastError = ERRORINFO{ERR_SCREEN_CREATE_FAILED, ""};
        return 0;
    }
    page->ownerWnd = app.view.load();
    frame->raise();
    frame->show();
    frame->SetScreen(page);
    if (frame->isVisible() && frame->screen)
        frame->screen->RestoreFocus();
    else
        app.RestoreFocus();
    return 1;
}

void CSettingPages::OnScreenClosed(CScreen* page)
{
    const auto it = std::find(app.screens.rbegin(), app.screens.rend(), page);
    if (it == app.screens.rend())
        return;
    if (frame && frame->screen == page) {
        frame->SetScreen(nullptr);
        frame->OnClose();
    }
    app.screens.erase(std::next(it).base());
    delete page;
}

int32_t CSettingPages::ClosePageOf(L2SWITCHNODE* node, int32_t explicitRemoval)
{
    CScreen* page = ShownPage();
    if (!page || page->switchNode != node) {
        if (page && explicitRemoval == 0)
            page->OnSwitchListChanged();
        return 0;
    }
    node->AbortAllRequests();
    const int32_t wasShown = frame->isVisible() ? 1 : 0;
    page->OnSwitchLost();
    // The node is deleted next: the page's worker or transfer thread is
    // joined whatever idle says, then the frame may close.
    page->OnClose();
    frame->idle = 1;
    frame->OnClose();
    return wasShown;
}

int32_t CSettingPages::IsCursorOutsideFrame() const
{
    if (!frame || !frame->isVisible())
        return 1;
    QPoint global;
    if (!CPointerTracker::Position(&global))
        return 1;  // outside the program's windows
    const QPoint cursor = frame->mapFromGlobal(global);
    const int w = frame->width();
    const int h = frame->height();
    if (frame->TabRect().contains(cursor))
        return 0;
    const QRect bodyArea(0, CInlineFrame::kCaptionHeight, w, h - CInlineFrame::kCaptionHeight);
    if (bodyArea.contains(cursor) && frame->rolledUp == 0)
        return 0;
    return 1;
}

bool CSettingPages::RestoreFocus()
{
    if (!frame || !frame->isVisible() || !frame->screen)
        return false;
    frame->screen->RestoreFocus();
    return true;
}

void CSettingPages::Redraw()
{
    if (frame && frame->isVisible())
        frame->InvalidateAll();
}

void CSettingPages::OnSwitchStateChanged(L2SWITCHNODE* node)
{
    if (!frame || !frame->isVisible() || app.networkStopping.load() != 0)
        return;
    CScreen* page = frame->screen;
    if (!page)
        return;
    if (!page->OnSwitchStateChanged(node))
        Redraw();
}

void CSettingPages::OnSwitchEquipmentChanged(L2SWITCHNODE* node)
{
    // Capture thread: only a post; the frame looks at its page on
    // the user-interface thread.
    if (CInlineFrame* shown = postTarget.load())
        shown->PostEquipmentChanged(node);
}

void CSettingPages::CloseVisibleFrame()
{
    if (frame && frame->isVisible())
        frame->OnClose();
}

void CSettingPages::DeleteAllPages()
{
    while (!app.screens.empty()) {
        CScreen* page = app.screens.front();
        app.screens.pop_front();
        if (frame && frame->screen == page)
            frame->screen = nullptr;
        page->StopWorker();
        delete page;
    }
}

void InstallSettingPages(CNorvelApp& app)
{
    if (!installedPages)
        installedPages = std::make_unique<CSettingPages>(app);
    app.settingPages = installedPages.get();
}

CSettingPages* SettingPages()
{
    return installedPages.get();
}
