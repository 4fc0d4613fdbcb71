#pragma once
// Names the calling thread as the system shows it (ps -L, top -H,
// /proc/<pid>/task/<tid>/comm), so that a look at a running program tells
// its threads apart. At most 15 characters are kept.

namespace platform {

void NameThisThread(const char* name);

}  // namespace platform
