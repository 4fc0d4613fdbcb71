#pragma once
// Critical sections. They are re-entrant, like the design's, because one
// path re-enters a lock it already holds on the same thread.

#include <mutex>

namespace platform {

using CriticalSection = std::recursive_mutex;
using Lock = std::lock_guard<CriticalSection>;

}  // namespace platform
