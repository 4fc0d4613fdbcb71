#pragma once
// Opening a file that the user names for reading, without ever waiting: a
// named pipe, a device (such as /dev/zero, which never ends) or a folder is
// refused at once instead of blocking the opening thread or feeding it
// endless data. Stateless; any thread.

#include <cstdio>
#include <string>

namespace platform {

// The regular file at path (a symbolic link is followed), open for reading
// in binary mode; null when it does not open or is no regular file.
std::FILE* OpenRegularFile(const std::string& path);

}  // namespace platform
