#pragma once
// The three result pages a setting page replaces itself with: the success
// page (CScreenSwitch3SecondWait), the message page (CScreenSwitchMessage,
// first line red) and the restart notice (CScreenSwitchReboot). Each is a
// title, a grey box of text lines and one button; the button and Esc lead
// by the page's next-screen code. They differ only by the layout row of
// their kind. User-interface thread.

#include "screens/Screen.h"

#include <array>
#include <string>

// What distinguishes the three pages.
struct RESULTLAYOUT {
    QSize size;
    SCREENRECT button;
    int32_t buttonTextId;  // the message page's: for a next-screen code
    QSize box;             // the grey box at (25, 40)
    int pointSize;         // of the lines
    bool bold;
    std::array<int, 4> lineY;  // 0: no line
    bool firstLineRed;
};

class CResultScreen : public CScreen {
public:
    static constexpr int32_t IDC_RESULT_BUTTON = 8001;

    explicit CResultScreen(const RESULTLAYOUT& layout);

    QSize PageSize() const override { return layout.size; }
    std::span<const ScreenControl> Controls() const override { return {&button, 1}; }
    void TakeArguments(const SCREENREQUEST& request) override;
    void Paint(QPainter& painter) override;
    void OnClicked(int32_t id) override;
    void OnCancel() override;
    // The button and Esc.
    virtual void OnClickedButton() = 0;

    std::string title;
    std::array<std::string, 4> lines;
    int32_t nextScreen = -1;  // SCREEN_NONE

protected:
    // The opener of nextScreen, or the frame closed for SCREEN_NONE.
    void FollowNextScreen();
    // The texts drawn in the box, top to bottom.
    virtual std::array<std::string, 4> BoxLines() const { return lines; }

    const RESULTLAYOUT& layout;
    ScreenControl button;
};

class CScreenSwitch3SecondWait : public CResultScreen {
public:
    CScreenSwitch3SecondWait();
    void SetTexts(const std::string& title, const std::string& line1, const std::string& line2,
                  const std::string& line3, int32_t code);
    // Back to the administrator page (SCREEN_ADMIN), the equipment page
    // (SCREEN_EQUIP) or, for any other code, the port's summary page.
    void OnClickedButton() override;
};

class CScreenSwitchMessage : public CResultScreen {
public:
    CScreenSwitchMessage();
    void SetTexts(const std::string& title, const std::string& line1, const std::string& line2,
                  const std::string& line3, const std::string& line4, int32_t code);
    bool OnInitDialog() override;
    void OnClickedButton() override { FollowNextScreen(); }
};

class CScreenSwitchReboot : public CResultScreen {
public:
    CScreenSwitchReboot();
    void OnClickedButton() override { FollowNextScreen(); }
    // The notice goes away by itself when a reflection of its switch ends
    // (a node), or, for a notice without a switch, when any begins (null).
    bool OnSwitchStateChanged(L2SWITCHNODE* node) override;

protected:
    std::array<std::string, 4> BoxLines() const override;
};
