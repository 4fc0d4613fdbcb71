// The port pages drawn in both languages for an 8- and a 24-port switch with
// rich settings: every control inside its page, no button or box text wider
// than its control, and every page's drawing made. With QVR_RENDER_DIR set,
// each page is saved there as a PNG to be looked at.

#include "screens/ScreenSwitchBase.h"
#include "screens/ScreenSwitchFrameCounter.h"
#include "screens/ScreenSwitchMultiVlan.h"
#include "screens/ScreenSwitchPort.h"
#include "screens/ScreenSwitchQoS.h"
#include "screens/ScreenSwitchVlan.h"
#include "screens/ScreenSwitchVlanID.h"
#include "tests/gui/PageTestSupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

using pagetest::PageHost;

// Trunk VLANs, groups, QoS rates and a loop: every section has something.
void RichPort(SWITCHDATA& d, int32_t port)
{
    // The index is a slot and the value is the VLAN ID. Slot 1 holding 300 shows that an ID need
    // not be its slot plus one; vlanAccess and vlanTrunk below refer to these slots, not to IDs.
    d.vlanId[19] = 20;
    d.vlanId[1] = 300;
    d.vlanId[99] = 100;
    PORTSETTING& s = d.port[port];
    s.vlanPortMode = VLAN_MODE_HYBRID;
    s.vlanAccess = 99;
    s.vlanTrunk[19] = s.vlanTrunk[1] = 1;
    s.vlanMultiple[0] = s.vlanMultiple[2] = 1;
    // Port 0 shares entry 2 with the port under display, so that group has more than one member.
    d.port[0].vlanMultiple[2] = 1;
    s.dscpRemarkType = REMARK_AF;
    s.dscpRemarkClass = 2;
    s.shapingUse = 1;
    s.shapingSpeedIndex = 6;
    s.policingUse = 1;
    // Policing is on but its rate has no index, which takes the "-" path beside shaping's ordinary
    // 100Mbps (index 6).
    s.policingSpeedIndex = QOS_SPEED_INDEX_NONE;
    s.portSpeed = SPEED_100_FDX;
    d.portStatus[port].loopStatus = LOOP_STATUS_DETECTED;
}

// Gives all pages one call shape so that a single loop can open them; an opener returns 1 when its
// page opened. The name goes into the failure trace and the image's file name.
struct PAGEOPENER {
    const char* name;
    std::function<int32_t(L2SWITCHNODE*, int32_t)> open;
};

const PAGEOPENER kOpeners[] = {
    {"port", [](L2SWITCHNODE* n, int32_t p) { return theApp.OpenSwitchPortScreen(n, p); }},
    {"base", [](L2SWITCHNODE* n, int32_t p) { return theApp.OpenSwitchBaseScreen(n, p); }},
    {"qos", [](L2SWITCHNODE* n, int32_t p) { return theApp.OpenSwitchQoSScreen(n, p); }},
    {"vlan", [](L2SWITCHNODE* n, int32_t p) { return theApp.OpenSwitchVlanScreen(n, p); }},
    {"multivlan", [](L2SWITCHNODE* n, int32_t p) { return theApp.OpenSwitchMultiVlanScreen(n, p); }},
    {"framecounter",
     [](L2SWITCHNODE* n, int32_t p) { return theApp.OpenSwitchFrameCounterScreen(n, p); }},
    {"vlanid", [](L2SWITCHNODE* n, int32_t) { return theApp.OpenSwitchVlanIDScreen(n); }},
};

TEST(PortPagesRender, EveryPageFitsItsControlsAndTextsInBothLanguagesAndModels)
{
    PageHost host;
    // IDs 20 and 300 are the ones RichPort stores, one with a name and one without. The
    // 31-character name on 4094 puts a wide text into lists that offer the registered VLANs.
    theApp.AddOrRenameVlan(20, "office", nullptr);
    theApp.AddOrRenameVlan(300, nullptr, nullptr);
    theApp.AddOrRenameVlan(4094, "a-rather-long-vlan-name_0123456", nullptr);
    const char* folder = std::getenv("QVR_RENDER_DIR");
    for (const bool big : {false, true}) {
        L2SWITCHNODE* node = host.AddActiveNode(big);
        node->data->modelCode = big ? MODEL_24PORT : MODEL_8PORT;
        node->data->portCount = big ? 24 : 8;
        node->data->counterSlots = big ? 5 : 3;
        RichPort(*node->data, 2);
        for (const int32_t language : {0, 1}) {
            // The language must be set before the opener runs, so that the page comes up with that
            // language's texts.
            theApp.language = language;
            for (const PAGEOPENER& opener : kOpeners) {
                const std::string what = std::string(opener.name) + (big ? "_24" : "_8") +
                                         (language ? "_ja" : "_en");
                SCOPED_TRACE(what);
                ASSERT_EQ(opener.open(node, 2), 1);
                PageHost::Settle();
                CScreen* page = host.Shown();
                ASSERT_NE(page, nullptr);
                // A widget's geometry is relative to its parent, so the page rectangle starts at
                // (0, 0) and not at its place on the screen.
                const QRect inside(QPoint(0, 0), page->size());
                for (const ScreenControl& control : page->Controls()) {
                    QWidget* widget = page->Control(control.id);
                    ASSERT_NE(widget, nullptr) << control.id;
                    EXPECT_TRUE(inside.contains(widget->geometry())) << control.id;
                    const QFontMetrics metrics(widget->font());
                    // The cast gives null for anything but a button, so controls that are neither
                    // buttons nor combo boxes only have their position checked.
                    auto* button = qobject_cast<QAbstractButton*>(widget);
                    if (button && !button->text().isEmpty()) {
                        // Push buttons lose 6 pixels to their border, the other kinds 20 because a
                        // mark is drawn beside the text: at 100 pixels wide the text may take 94
                        // or 80.
                        const int room = widget->width() - (control.kind == Ctl::Push ? 6 : 20);
                        EXPECT_LE(metrics.horizontalAdvance(button->text()), room)
                            << control.id << " \"" << button->text().toStdString() << "\"";
                    }
                    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
                        // Measures every item, not just the current one, since any of them can
                        // become the text in the box; 24 pixels are kept for the frame and arrow.
                        for (int item = 0; item < combo->count(); ++item)
                            EXPECT_LE(metrics.horizontalAdvance(combo->itemText(item)),
                                      widget->width() - 24)
                                << control.id << " \"" << combo->itemText(item).toStdString() << "\"";
                    }
                }
                const QImage image = page->grab().toImage();
                ASSERT_FALSE(image.isNull());
                if (folder) {
                    // mkpath also succeeds when the folder exists, so it can run for each page.
                    // Files are named like "port_24_ja.png", and the model and language suffixes
                    // keep the pages from overwriting each other.
                    QDir().mkpath(folder);
                    image.save(QString("%1/%2.png").arg(folder, QString::fromStdString(what)));
                }
            }
        }
        host.Deactivate(node);
    }
    // The language is shared by the whole program and the loop leaves it at 1, so later tests
    // would otherwise start in Japanese.
    theApp.language = 0;
}

}  // namespace
