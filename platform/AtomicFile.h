#pragma once
// Whole-file content: replacing a file without ever leaving a shortened one
// (the new content goes to a temporary file in the same folder, is flushed to
// disk and then renamed over the old file), and reading one whole. Stateless;
// callers serialise writes of the same path themselves.

#include <string>
#include <string_view>

namespace platform {

// Writes bytes as the new content of path. A symbolic link is followed, so
// the file it names is replaced. An existing file keeps its permission bits.
// Returns 1 on success; 0 when any step fails, the old file (if any) then
// being left exactly as it was and no temporary file left behind.
int ReplaceFileContent(const std::string& path, std::string_view bytes);

// Writes the whole of bytes to the open descriptor, resuming after short
// writes and interrupts. false when a write fails.
bool WriteAll(int fd, std::string_view bytes);

// Appends the whole content of path to content. 0 when the file cannot be
// opened or read or is no regular file (OpenRegularFile), else 1.
int ReadFileContent(const std::string& path, std::string& content);

}  // namespace platform
