#pragma once
// The shape of a page's controls: one constexpr table per page, one row per
// control in creation order (which is also the order of the Tab key), and
// the values of those controls taken on the user-interface thread when the
// page starts its worker (the worker never touches a widget).

#include <cstdint>
#include <map>
#include <string>

// What a control is.
enum class Ctl : uint8_t {
    Push,    // push button (Enter on it clicks it)
    Edit2,   // CEdit2 with the row's editMode and maxChars
    Combo2,  // CComboBox2 drop-down list, one row high
    Check,   // check box
    Radio,   // radio button; a row with group starts a new group
};

// What a click on a push button does, besides the page's OnClicked.
enum class Role : uint8_t {
    None,    // OnClicked(id) of the page
    Ok,      // Validate, disable the Ok and Cancel buttons, start the worker
    Cancel,  // OnCancel of the page (as Esc)
};

// The font a control is drawn in.
enum class FontKind : uint8_t {
    Page,     // the page font: 10-point "MS UI Gothic"
    Default,  // the window's default font
};

// A rectangle given as (left, top, right, bottom) pixels of the page.
struct SCREENRECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct ScreenControl {
    int32_t id = 0;
    Ctl kind = Ctl::Push;
    int32_t textId = 0;  // string id of the control's text, 0 none
    SCREENRECT place;
    Role role = Role::None;
    FontKind font = FontKind::Page;
    int32_t editMode = 0;  // Edit2: EDIT_MODE_ANY, EDIT_MODE_DIGITS, EDIT_MODE_NAME
    int32_t maxChars = 0;  // Edit2: 0 no limit
    bool group = true;     // starts a group (radio buttons)
    bool tabStop = true;
};

// The values of a page's controls by id. Missing ids read as empty, 0 and -1.
class ScreenSnapshot {
public:
    struct Value {
        std::string text;        // edit text, or the selected item's text of a list
        int32_t checked = 0;     // check box or radio button: 1 when checked
        int32_t selection = -1;  // list: the selected index, -1 none
    };

    void Set(int32_t id, Value value) { values[id] = std::move(value); }
    std::string Text(int32_t id) const;
    int32_t Checked(int32_t id) const;
    int32_t Selection(int32_t id) const;
    bool Has(int32_t id) const { return values.count(id) != 0; }

private:
    std::map<int32_t, Value> values;
};

inline std::string ScreenSnapshot::Text(int32_t id) const
{
    const auto it = values.find(id);
    return it == values.end() ? std::string() : it->second.text;
}

inline int32_t ScreenSnapshot::Checked(int32_t id) const
{
    const auto it = values.find(id);
    return it == values.end() ? 0 : it->second.checked;
}

inline int32_t ScreenSnapshot::Selection(int32_t id) const
{
    const auto it = values.find(id);
    return it == values.end() ? -1 : it->second.selection;
}
