#pragma once
// CScreenSwitchQoS: the QoS functions of one port - DSCP remarking, and on
// the 24-port model the outgoing shaping and incoming policing rates. The
// rates share one speed unit across the whole switch, so the lists offer
// only rates of the unit the other rate and the other ports already take,
// and OK refuses a combination that needs two units (QosUnitRules).
// User-interface thread, RunSetting on the page's worker.

#include "screens/PortScreen.h"
#include "screens/QosUnitRules.h"

class CScreenSwitchQoS : public CPortScreen {
public:
    static constexpr int32_t IDC_QOS_DSCP = 8001;
    static constexpr int32_t IDC_QOS_SHAPING = 8002;
    static constexpr int32_t IDC_QOS_POLICING = 8003;
    static constexpr int32_t IDC_QOS_OK = 8004;
    static constexpr int32_t IDC_QOS_CANCEL = 8005;

    void PrepareLayout() override;
    QSize PageSize() const override { return QSize(600, 185); }
    std::span<const ScreenControl> Controls() const override;
    const SCREENRESULT* Result() const override;
    bool OnInitDialog() override;
    void Paint(QPainter& painter) override;
    bool Validate() override;
    int32_t RunSetting(const ScreenSnapshot& in) override;
    // Greys the rate items whose unit the current selections rule out; the
    // selections stay as they are.
    void UpdateRateAvailability();

    // Decided by OK on the user-interface thread.
    int32_t remarkType = 0;
    int32_t remarkClass = 0;
    int32_t shapingChoice = QOS_CHOICE_OFF;
    int32_t policingChoice = QOS_CHOICE_OFF;
    int32_t speedUnitToSend = -1;

private:
    QOSUNITRULES Rules() const;
    // One rate function's requests for its list item.
    int SendRate(const ScreenSnapshot& in, int32_t listId, int32_t choice, bool shaping);

    bool hasRates = false;  // the 24-port model: the two rate lists exist
};
