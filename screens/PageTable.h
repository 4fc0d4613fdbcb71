#pragma once
// The table of pages: which class each opener's page kind makes, and where a
// next-screen code leads. User-interface thread. Adding a page touches about
// seven places, four outside screens/ (README.md, "Adding a page"): its own
// files, its row of kPages (and of kNextScreens) in PageTable.cpp, the page
// that leads to it; its kind in app/SettingPages.h, its opener in app/App.h
// and app/AppScreens.cpp, its texts in res/, its drawing row and tests in
// tests/.

#include "app/SettingPages.h"

#include <cstdint>
#include <memory>
#include <new>
#include <span>

class CScreen;
class L2SWITCHNODE;

using PageFactory = std::unique_ptr<CScreen> (*)();

struct PAGEROW {
    int32_t page;  // a next-screen code 0 to 16 or a PAGE_ kind
    PageFactory make;
};

// Null when memory runs out while the page is made (the opener then reports
// ERR_MEMORY_EXHAUSTED): no std::bad_alloc leaves the opener.
template <class Page>
std::unique_ptr<CScreen> MakePage()
{
    try {
        return std::make_unique<Page>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::span<const PAGEROW> PageTable();
// The row of a page kind, null when no page of that kind exists.
const PAGEROW* FindPage(int32_t page);

// The opener of a next-screen code with the result page's switch and port;
// for SCREEN_NONE and any code outside 0 to 16, false (the caller closes the
// setting frame).
bool OpenNextScreen(int32_t code, L2SWITCHNODE* node, int32_t port);
