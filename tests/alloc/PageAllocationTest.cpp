// A page that cannot be allocated: every opener returns 0 with "memory
// exhausted" in the application's last error, throws nothing, and leaves the
// shown page, the page list and the frame's idle flag as they were. The
// sanitizer build checks at exit that nothing leaked.

#include "FailingNew.h"
#include "app/SettingPages.h"
#include "screens/PageTable.h"
#include "tests/gui/PageTestSupport.h"

#include <gtest/gtest.h>

namespace {

using pagetest::PageHost;

TEST(PageAllocation, EveryOpenerReportsMemoryExhaustedWhenItsPageCannotBeAllocated)
{
    PageHost pages;
    L2SWITCHNODE* node = pages.AddActiveNode(true);
    ASSERT_EQ(theApp.OpenSwitchEquipScreen(node), 1);
    CScreen* shown = pages.Shown();
    ASSERT_NE(shown, nullptr);
    for (const PAGEROW& row : PageTable()) {
        SCOPED_TRACE(testing::Message() << "page kind " << row.page);
        SCREENREQUEST request;
        request.page = row.page;
        request.node = node;
        request.port = 0;
        theApp.lastError = ERRORINFO{};
        int32_t opened = -1;
        EXPECT_NO_THROW({
            failingnew::FailNextAllocation();
            opened = theApp.settingPages.load()->Open(request);
        });
        EXPECT_FALSE(failingnew::FailurePending());
        EXPECT_EQ(opened, 0);
        EXPECT_EQ(theApp.lastError.code, ERR_MEMORY_EXHAUSTED);
        EXPECT_EQ(theApp.GetErrorMessage(theApp.lastError.code, theApp.lastError.text),
                  "Memory exhausted.");
        EXPECT_EQ(pages.Shown(), shown);
        EXPECT_TRUE(shown->isVisible());
        EXPECT_EQ(theApp.screens.size(), 1u);
        EXPECT_EQ(pages.Frame()->idle.load(), 1) << "the firmware opener gives idle back";
    }
    // The openers work again once memory is there.
    EXPECT_EQ(theApp.OpenSwitchNameScreen(node), 1);
    EXPECT_NE(pages.Shown(), shown);
    PageHost::Settle();
}

}  // namespace
