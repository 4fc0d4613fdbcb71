#pragma once
// CComboBox2: a drop-down list whose items can be disabled. A disabled item
// is drawn grey and can be chosen neither by the arrow keys, nor by typing
// its first letter, nor by a click, nor by Enter, nor by the wheel. The wheel
// changes the selection only while the pointer is over the control or its
// list is open; otherwise it goes on to the page (which scrolls the setting
// frame). Built on QComboBox over a standard item model: a disabled item
// lacks Qt::ItemIsEnabled and Qt::ItemIsSelectable. User-interface thread.

#include <QComboBox>

#include <cstdint>

enum : int32_t {
    COMBO_ITEM_ENABLED = 0,
    COMBO_ITEM_DISABLED = 1,
};

class CComboBox2 : public QComboBox {
public:
    explicit CComboBox2(QWidget* parent = nullptr);

    // An item's state, kept as its item data: COMBO_ITEM_ENABLED or COMBO_ITEM_DISABLED.
    void SetItemState(int index, int32_t state);
    bool IsItemEnabled(int index) const;

    // The index a key would make current from the current one (-1: the key
    // does nothing): Up/Left and Down/Right step to the nearest enabled item,
    // a typed character to the first enabled item after the current one
    // (wrapping) whose text starts with exactly that character.
    // from is the current item (-1 none).
    int StepIndex(int key, int from) const;
    int TypeAheadIndex(QChar typed, int from) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Applies a key to the current item (closed control or open list);
    // true when the key was the control's to handle.
    bool HandleKey(QKeyEvent* event, bool listOpen);
};
