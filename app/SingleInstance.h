#pragma once
// The single-instance check: a lock file and a local socket, both named by the
// application title, in the user's private runtime folder. The first instance
// holds the lock for the rest of the process and listens on the socket; a
// later instance finds the lock taken, asks the first over the socket to
// raise its window, and ends.
// User-interface thread only (the socket's events arrive there).

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QLocalServer;
class QLockFile;

class CSingleInstance : public QObject {
public:
    // What a running instance does on a raise request.
    using RaiseHandler = std::function<void()>;

    explicit CSingleInstance(RaiseHandler onRaise);
    ~CSingleInstance() override;
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    // 1: this is the first instance (the lock is held and the socket listens,
    // or no private folder exists to hold them, and the check is skipped).
    // 0: another instance holds the lock; it has been asked to raise its
    // window (if it could be reached within a short wait).
    int Acquire(const std::string& title);

    // Stops listening (at exit, while the QApplication still exists); the
    // lock stays held until this object goes.
    void CloseServer();

    // The folder of the lock and the socket: $XDG_RUNTIME_DIR when it is a
    // directory of this user closed to everybody else, else a folder of our
    // own below the temporary folder with the same rules; empty when neither
    // can be had. Ends with '/'.
    static std::string RuntimeFolder();

    // The request a later instance sends.
    static constexpr const char* kRaiseRequest = "raise\n";

private:
    void OnNewConnection();
    static int SendRaiseRequest(const QString& serverPath);

    RaiseHandler raiseHandler;
    std::unique_ptr<QLockFile> lockFile;
    QLocalServer* server = nullptr;  // child of this object
};
