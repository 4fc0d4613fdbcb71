#pragma once
// Where the pointer is, as the program's own windows last saw it. The hover
// checks of the top page run every 100 ms on every tile; asking the window
// system each time (QCursor::pos) is a round trip to the X server per call,
// which keeps an idle program and the X server awake with the pointer
// nowhere near the window. Instead, an application-wide event filter keeps
// the global position of the latest pointer event (enter, move, press,
// release) that reached one of the program's windows, and forgets it when
// the pointer leaves that window.
// Threads: the user-interface thread only.

#include <QObject>
#include <QPoint>
#include <QPointer>

class QWindow;

class CPointerTracker : public QObject {
public:
    // Starts following the pointer; once per program, later calls do
    // nothing. Needs the QApplication.
    static void Track();

    // The pointer's last global position while it is over one of the
    // program's windows; false while it is outside all of them or has not
    // entered one since the tracking began (the first call begins it when
    // Track has not).
    static bool Position(QPoint* global);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CPointerTracker() = default;

    QPointer<QWindow> windowUnderPointer;  // the window the latest pointer event reached
    QPoint position;                       // global, of that event
};
