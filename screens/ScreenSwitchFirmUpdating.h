#pragma once
// The firmware transfer page: a status line, a progress bar and Abort. The
// transfer runs on a thread of its own (CFirmwareTransfer); a 500-ms timer
// shows its progress and, once it has ended, opens the result page. The
// opener holds the setting frame busy from before this page exists until
// the timer sees the end (or the switch is lost), so no other page opens
// and neither the frame nor the main window closes meanwhile.

#include "app/FirmwareTransfer.h"
#include "app/SettingPages.h"
#include "screens/Screen.h"

#include <QTimer>

#include <memory>
#include <string>

class QProgressBar;

class CScreenSwitchFirmUpdating : public CScreen {
public:
    static constexpr int32_t IDC_FIRMUPDATING_PROGRESS = 8001;
    static constexpr int32_t IDC_FIRMUPDATING_ABORT = 8003;
    static constexpr int32_t TIMER_FIRM_PROGRESS_MS = 500;

    CScreenSwitchFirmUpdating();
    ~CScreenSwitchFirmUpdating() override;

    QSize PageSize() const override { return QSize(450, 200); }
    std::span<const ScreenControl> Controls() const override;
    void TakeArguments(const SCREENREQUEST& request) override { firmwarePath = request.path; }
    bool OnInitDialog() override;
    void Paint(QPainter& painter) override;
    void OnClicked(int32_t id) override;
    // Esc acts as Abort.
    void OnCancel() override { OnClickedAbort(); }
    void OnSwitchLost() override { OnClickedAbort(); }
    void OnClosing() override;

    // The abort request, on the user-interface thread (it waits for the
    // switch's answer); the transfer goes on when the switch refuses.
    void OnClickedAbort();
    // The progress timer.
    void OnTimer();

    // The status line of the current state.
    std::string StatusLine() const;
    int32_t State() const { return transfer ? transfer->State() : FWUPD_START; }

    std::string firmwarePath;
    int32_t percentShown = 0;
    QProgressBar* progress = nullptr;

private:
    std::unique_ptr<CFirmwareTransfer> transfer;
    QTimer progressTimer;
};
