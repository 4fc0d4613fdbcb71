/*
 * Edits one port's DSCP remarking and, on the 24-port model, its shaping and policing rates. Each
 * change of a rate list re-evaluates the speed unit rules and updates which items of both lists
 * can be chosen. On OK, Validate evaluates the rules once more and stores the resulting values in
 * members; RunSetting sends those, so Validate must have succeeded first. The list items
 * themselves are read from the snapshot.
 */
#include "screens/ScreenSwitchQoS.h"

#include "app/App.h"
#include "app/SettingPages.h"
#include "mainwnd/DrawHelpers.h"
#include "screens/ComboBox2.h"
#include "screens/PortPageTexts.h"
#include "switch/L2SwitchNode.h"

#include <QPainter>

namespace {

using Page = CScreenSwitchQoS;

// The order matters: the shorter table below picks its controls by index 0, 3 and 4.
constexpr ScreenControl kControls[] = {
    {.id = Page::IDC_QOS_DSCP, .kind = Ctl::Combo2, .place = {215, 47, 465, 69}},
    {.id = Page::IDC_QOS_SHAPING, .kind = Ctl::Combo2, .place = {215, 73, 415, 95}},
    {.id = Page::IDC_QOS_POLICING, .kind = Ctl::Combo2, .place = {215, 99, 415, 121}},
    {.id = Page::IDC_QOS_OK,
     .kind = Ctl::Push,
     .textId = 2005,
     .place = {210, 150, 290, 170},
     .role = Role::Ok},
    {.id = Page::IDC_QOS_CANCEL,
     .kind = Ctl::Push,
     .textId = 2006,
     .place = {310, 150, 390, 170},
     .role = Role::Cancel},
};
// The 8-port model has the DSCP list alone.
constexpr ScreenControl kControls8[] = {kControls[0], kControls[3], kControls[4]};

constexpr SCREENRESULT kResult{.titleId = 2352,
                               .successTextId = 2424,
                               .failureTextId = 2425,
                               .successScreen = SCREEN_PORT,
                               .failureScreen = SCREEN_QOS};

constexpr uint16_t kRowColumns[] = {200, 375};

// The speed index sent with a function switched off: multiplier 1, the default.
constexpr int32_t kOffSpeedIndex = 2;

}  // namespace

void CScreenSwitchQoS::PrepareLayout()
{
    // Without a node or its record the page falls back to the DSCP list alone. Other methods test
    // this flag before asking for a rate list, because the shorter table does not create them.
    hasRates = switchNode && switchNode->data && switchNode->data->modelCode == MODEL_24PORT;
}

std::span<const ScreenControl> CScreenSwitchQoS::Controls() const
{
    if (hasRates)
        return kControls;
    return kControls8;
}

const SCREENRESULT* CScreenSwitchQoS::Result() const
{
    return &kResult;
}

bool CScreenSwitchQoS::OnInitDialog()
{
    if (!PortValid())
        return false;
    const PORTSETTING& s = Setting();
    const int32_t language = theApp.GetLanguage();
    CComboBox2* dscp = Combo(IDC_QOS_DSCP);
    for (int32_t item = 0; item < DSCP_ITEM_COUNT; ++item)
        dscp->addItem(QString::fromUtf8(DscpItemText(item, language)));
    dscp->setCurrentIndex(DscpItemOf(s.dscpRemarkType, s.dscpRemarkClass));
    if (!hasRates)
        return true;

    // Both lists are still empty here, so their current index is -1 and the rules are evaluated
    // without a selection. Only the dash flags of this result are used.
    const QOSUNITRULES rules = Rules();
    const struct {
        int32_t id;
        int32_t dash;
        int32_t use;
        int32_t index;
    } lists[] = {{IDC_QOS_SHAPING, rules.shapingDashItem, s.shapingUse, s.shapingSpeedIndex},
                 {IDC_QOS_POLICING, rules.policingDashItem, s.policingUse, s.policingSpeedIndex}};
    for (const auto& list : lists) {
        CComboBox2* combo = Combo(list.id);
        // The dash item is added only when the rules call for it; otherwise the list stops just
        // before it.
        for (int32_t item = 0; item < (list.dash ? QOS_RATE_ITEM_COUNT : QOS_RATE_ITEM_DASH);
             ++item)
            combo->addItem(QString::fromUtf8(QosRateItemText(item, language)));
        // The selection is set before the signal is connected, so filling the lists does not
        // trigger updates while the second one is still incomplete. The single call after the loop
        // covers both.
        combo->setCurrentIndex(QosRateItemOf(list.use, list.index));
        QObject::connect(combo, &QComboBox::currentIndexChanged, this,
                         [this] { UpdateRateAvailability(); });
    }
    UpdateRateAvailability();
    return true;
}

QOSUNITRULES CScreenSwitchQoS::Rules() const
{
    const CComboBox2* shaping = hasRates ? Combo(IDC_QOS_SHAPING) : nullptr;
    const CComboBox2* policing = hasRates ? Combo(IDC_QOS_POLICING) : nullptr;
    // An index of -1 stands for a list that is absent or has no selection.
    return EvaluateQosUnits(switchData, port, shaping ? shaping->currentIndex() : -1,
                            policing ? policing->currentIndex() : -1);
}

void CScreenSwitchQoS::UpdateRateAvailability()
{
    if (!hasRates)
        return;
    const QOSUNITRULES rules = Rules();
    const struct {
        int32_t id;
        const int32_t* enabled;
    } lists[] = {{IDC_QOS_SHAPING, rules.shapingEnabled},
                 {IDC_QOS_POLICING, rules.policingEnabled}};
    // Both lists are refreshed whichever one changed, since the unit taken by one rate limits the
    // other.
    for (const auto& list : lists) {
        CComboBox2* combo = Combo(list.id);
        // The loop follows the list's own count because the dash item may not be there.
        for (int item = 0; item < combo->count(); ++item)
            combo->SetItemState(item,
                                list.enabled[item] ? COMBO_ITEM_ENABLED : COMBO_ITEM_DISABLED);
    }
}

void CScreenSwitchQoS::Paint(QPainter& painter)
{
    DrawTitle(painter, Str(2352), 25, 10);
    const QFont bold = BoldFont(pageFont);
    const int32_t labels[] = {2363, 2364, 2365};
    for (int row = 0; row < (hasRates ? 3 : 1); ++row) {
        // Each row starts 2 pixels above its list: 45, 71 and 97 against 47, 73 and 99.
        const int top = 45 + 26 * row;
        DrawTableGrid(painter, 10, top, 0, kRowColumns, 1);
        DrawTextAt(painter, Str(labels[row]), 12, top + 5, bold, QColor(0, 0, 0));
    }
}

bool CScreenSwitchQoS::Validate()
{
    DscpValuesOfItem(Combo(IDC_QOS_DSCP)->currentIndex(), remarkType, remarkClass);
    const QOSUNITRULES rules = Rules();
    // The rules are evaluated again at OK because greying items leaves existing selections in
    // place, so a conflicting pair can still be selected.
    if (rules.conflict) {
        theApp.OpenSwitchMessageScreen(Str(2352), Str(2425), Str(2426), "", "", switchNode, port,
                                       SCREEN_QOS);
        return false;
    }
    // These values are kept for RunSetting, which does not evaluate the rules itself.
    shapingChoice = rules.shapingChoice;
    policingChoice = rules.policingChoice;
    speedUnitToSend = rules.speedUnitToSend;
    return true;
}

int CScreenSwitchQoS::SendRate(const ScreenSnapshot& in, int32_t listId, int32_t choice,
                               bool shaping)
{
    L2SWITCHNODE& n = *switchNode;
    const auto use = [&](int32_t value) {
        return shaping ? n.SetQosShapingUse(port, value, 1) : n.SetQosPolicingUse(port, value, 1);
    };
    const auto speed = [&](int32_t index) {
        return shaping ? n.SetQosShapingSpeed(port, index, 1)
                       : n.SetQosPolicingSpeed(port, index, 1);
    };
    const int32_t item = in.Selection(listId);
    // The dash item sends nothing and reports 1, the same value a successful request gives.
    if (item == QOS_RATE_ITEM_DASH)
        return 1;  // the stored raw rate stays
    // Switching off sends two requests, use 0 and then the default speed index. The comparison
    // also takes any index below the off item as off.
    if (item <= QOS_RATE_ITEM_OFF)
        return RunSteps({[&] { return use(0); }, [&] { return speed(kOffSpeedIndex); }});
    // The speed sent is the choice worked out by the rules, not the list index.
    return RunSteps({[&] { return use(1); }, [&] { return speed(choice); }});
}

int32_t CScreenSwitchQoS::RunSetting(const ScreenSnapshot& in)
{
    L2SWITCHNODE& n = *switchNode;
    // The shared speed unit goes out before the rates, whose indexes were chosen together with it.
    // A step that does not apply, such as a unit of -1 or a rate on a model without rates, returns
    // 1 and so counts as done.
    return RunSteps({
        [&] { return n.SetQosDscpRemarkType(port, remarkType, 1); },
        [&] { return n.SetQosDscpRemarkClass(port, remarkClass, 1); },
        [&] { return speedUnitToSend == -1 ? 1 : n.SetQosSpeedUnit(speedUnitToSend, 1); },
        [&] { return hasRates ? SendRate(in, IDC_QOS_SHAPING, shapingChoice, true) : 1; },
        [&] { return hasRates ? SendRate(in, IDC_QOS_POLICING, policingChoice, false) : 1; },
    });
}
