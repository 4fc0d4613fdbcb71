#pragma once
// Whole-file content: replacing a file without ever leaving a shortened one
// (the new content goes to a temporary file in the same folder, is flushed to
// disk and then renamed over the old file), and reading one whole. Stateless;
// callers serialise writes of the same path themselves.

#include "platform/RegularFile.h"

#include <string>
#include <string_view>

namespace platform {

// Writes bytes as the new content of path. Only a regular file is replaced,
// or created where nothing is: a symbolic link to a regular file is followed
// and the file it names replaced; a link to anything else or to nothing, a
// folder, a named pipe or a device is refused (fault says which) and left as
// it is. An existing file keeps its permission bits while they let its owner
// read it; otherwise, and for a new file, the file gets the user's mode
// (0666 less the umask). Returns 1 on success; 0 when any step
// fails (with the reason in fault when given), the old file (if any) then
// being left exactly as it was and no temporary file left behind.
int ReplaceFileContent(const std::string& path, std::string_view bytes, FILEFAULT* fault = nullptr);

// The temporary files of a save of path are named this prefix followed by
// "<pid>-<n>" (pid: the saving process), beside the file a link leads to.
std::string TemporaryPrefixOf(const std::string& path);

// Removes the temporary files of saves of path that no running save can
// own: those of a process that is gone, of this process (call it while no
// save of path runs here), and those older than staleSeconds whatever their
// process (its number may have gone to another program). Only regular files
// of the temporary name are touched. Returns how many were removed.
int RemoveStaleTemporaries(const std::string& path, long staleSeconds);

// Writes the whole of bytes to the open descriptor, resuming after short
// writes and interrupts. false when a write fails.
bool WriteAll(int fd, std::string_view bytes);

// Appends the whole content of path to content. 0 when the file cannot be
// opened or read or is no regular file (OpenRegularFile), with the reason in
// fault when given; else 1.
int ReadFileContent(const std::string& path, std::string& content, FILEFAULT* fault = nullptr);

}  // namespace platform
