/*
 * Keeps disabled items out of reach by deciding on keys and clicks before Qt's combo box or its
 * list sees them. Keys of the closed control come through keyPressEvent and keys of the open list
 * through eventFilter; both go to HandleKey, which looks for a target row with StepIndex or
 * TypeAheadIndex and moves to it. The item flags in the model are the one record of an item's
 * state. What HandleKey does not take goes on to Qt.
 */
#include "screens/ComboBox2.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QWheelEvent>

CComboBox2::CComboBox2(QWidget* parent) : QComboBox(parent)
{
    // SetItemState casts model() to QStandardItemModel without a check, so a model of this type
    // must stay in place.
    setModel(new QStandardItemModel(this));
    view()->installEventFilter(this);
    // Keys arrive at the view but mouse events at its viewport, so both need the filter.
    view()->viewport()->installEventFilter(this);
}

void CComboBox2::SetItemState(int index, int32_t state)
{
    auto* items = static_cast<QStandardItemModel*>(model());
    QStandardItem* item = items->item(index);
    if (!item)
        return;
    const Qt::ItemFlags chooseable = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    item->setFlags(state == COMBO_ITEM_ENABLED ? (item->flags() | chooseable)
                                               : (item->flags() & ~chooseable));
}

bool CComboBox2::IsItemEnabled(int index) const
{
    // A negative index or one past the end gives an invalid model index and so counts as not
    // enabled.
    const QModelIndex item = model()->index(index, 0);
    return item.isValid() && (model()->flags(item) & Qt::ItemIsEnabled);
}

int CComboBox2::StepIndex(int key, int current) const
{
    if (key == Qt::Key_Up || key == Qt::Key_Left) {
        if (current < 0)
            return -1;
        for (int i = current - 1; i >= 0; --i)
            if (IsItemEnabled(i))
                return i;
        return -1;
    }
    if (key == Qt::Key_Down || key == Qt::Key_Right) {
        // Without a current item the search starts at the first item.
        for (int i = current + 1; i < count(); ++i)
            if (IsItemEnabled(i))
                return i;
        return -1;
    }
    return -1;
}

int CComboBox2::TypeAheadIndex(QChar typed, int current) const
{
    const int n = count();
    for (int step = 1; step <= n; ++step) {
        // Wraps past the end: with 4 items and current 2, the steps try 3, 0 and 1 and stop at 2.
        // Without a current item, -1 + 1 starts at item 0 and the n steps cover the whole list.
        const int i = ((current < 0 ? -1 : current) + step) % n;
        if (i == current)
            break;
        const QString text = itemText(i);
        if (IsItemEnabled(i) && text.size() < 256 && !text.isEmpty() && text.at(0) == typed)
            return i;
    }
    return -1;
}

bool CComboBox2::HandleKey(QKeyEvent* event, bool listOpen)
{
    const int key = event->key();
    QAbstractItemView* list = view();
    const auto moveTo = [&](int index) {
        if (index < 0)
            return;
        if (listOpen)
            list->setCurrentIndex(model()->index(index, 0));
        else
            setCurrentIndex(index);
    };
    // In an open list the current row is the list's.
    const int listRow = listOpen ? list->currentIndex().row() : currentIndex();
    // A handled key whose target stays -1 is still consumed: moveTo ignores it and Qt does not run
    // its own step or search.
    int target = -1;
    bool handled = true;
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Left:
    case Qt::Key_Down:
    case Qt::Key_Right:
        if (event->modifiers() & Qt::AltModifier) {
            handled = false;  // Alt+Down/Up opens and closes the list
            break;
        }
        target = StepIndex(key, listRow);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter in the open list on no item or a grey one is dropped.
        if (!listOpen)
            handled = false;
        else if (listRow >= 0 && IsItemEnabled(listRow))
            handled = false;
        break;
    default: {
        // A space is printable too, so it goes to the type-ahead. Keys with no text or with a
        // control character are left to Qt.
        const QString text = event->text();
        if (text.size() == 1 && text.at(0).isPrint())
            target = TypeAheadIndex(text.at(0), listRow);
        else
            handled = false;
        break;
    }
    }
    if (handled)
        moveTo(target);
    return handled;
}

void CComboBox2::keyPressEvent(QKeyEvent* event)
{
    // Home, End, PageUp and PageDown: Qt's own steps already skip disabled
    // items.
    if (HandleKey(event, false)) {
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void CComboBox2::wheelEvent(QWheelEvent* event)
{
    const bool underPointer = rect().contains(event->position().toPoint());
    if (underPointer || view()->isVisible()) {
        QComboBox::wheelEvent(event);  // Qt's wheel steps skip disabled items
        return;
    }
    event->ignore();  // to the page, which hands it to the setting frame
}

bool CComboBox2::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view() && event->type() == QEvent::KeyPress) {
        if (HandleKey(static_cast<QKeyEvent*>(event), true))
            return true;
    }
    if (watched == view()->viewport()) {
        switch (event->type()) {
        // The second press of a double-click arrives as this type and is dropped whatever item it
        // is on; its release is still checked below.
        case QEvent::MouseButtonDblClick:
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease: {
            // A grey item is not chosen and the list stays open.
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            const QModelIndex item = view()->indexAt(at);
            if (item.isValid() && !IsItemEnabled(item.row()))
                return true;
            break;
        }
        default:
            break;
        }
    }
    return QComboBox::eventFilter(watched, event);
}
