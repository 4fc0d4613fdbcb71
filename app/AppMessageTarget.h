#pragma once
// The receiver of the application's thread messages: a QObject that lives on
// the user-interface thread, takes each posted platform::MessageEvent and
// runs the application's handler of its number there. Messages without a
// handler go to QObject's own event handling.
// Made and deleted on the user-interface thread; any thread may post to it.

#include <QObject>

class CNorvelApp;
class QEvent;

class CAppMessageTarget : public QObject {
public:
    explicit CAppMessageTarget(CNorvelApp& app);
    ~CAppMessageTarget() override;
    CAppMessageTarget(const CAppMessageTarget&) = delete;
    CAppMessageTarget& operator=(const CAppMessageTarget&) = delete;

    // 1 when the message number has a handler here.
    static int HandlesMessage(uint32_t message);

protected:
    bool event(QEvent* event) override;

private:
    CNorvelApp& app;
};
