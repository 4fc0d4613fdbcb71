#pragma once
// Critical sections. They are re-entrant because some paths re-enter a lock
// they already hold on the same thread (a second configuration-failed dialog
// opened from the first one's loop, a save inside a configuration change).

#include <mutex>

namespace platform {

using CriticalSection = std::recursive_mutex;
using Lock = std::lock_guard<CriticalSection>;

}  // namespace platform
