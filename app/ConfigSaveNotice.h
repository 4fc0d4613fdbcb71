#pragma once
// What the user was told about the configuration file's saves. A failed save
// leaves the file behind the data in memory until a save succeeds; the
// causes of failure (each a text naming the path and the reason) are told
// once each until then, not once per save. The texts to show wait here for
// the window thread, which is told by a posted message.
// Threads: any (saves come from the user-interface thread and from workers).

#include <mutex>
#include <set>
#include <string>
#include <vector>

class CConfigSaveNotice {
public:
    // A save failed: the file is behind until one succeeds.
    void Failed();
    // true when cause was not told since the last save that succeeded; it
    // counts as told from now on.
    bool TellOnce(const std::string& cause);
    // A save succeeded: the file holds the data; later failures are told anew.
    void Succeeded();
    // A save failed since the last that succeeded.
    bool Behind() const;

    void Queue(std::string text);
    std::vector<std::string> TakeQueued();
    // Back to the state of a program just started.
    void Clear();

private:
    mutable std::mutex lock;
    bool behind = false;
    std::set<std::string> told;
    std::vector<std::string> queued;
};
