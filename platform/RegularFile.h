#pragma once
// Opening a file that the user names for reading, without ever waiting: a
// named pipe, a device (such as /dev/zero, which never ends) or a folder is
// refused at once instead of blocking the opening thread or feeding it
// endless data. What a path names, and why a file could not be used, for the
// callers' messages. Stateless; any thread.

#include <cstdio>
#include <string>

namespace platform {

// What a path names, a symbolic link followed.
enum class FileKind {
    Missing,        // nothing at all
    Regular,        // a regular file, or a link to one
    Folder,         // a folder, or a link to one
    Fifo,           // a named pipe, or a link to one
    Device,         // a character or block device, or a link to one
    Other,          // a socket, or a link to one
    LinkToNothing,  // a symbolic link whose target does not exist
    Unknown,        // the entry could not be looked at (systemError says why)
};

// Why a file could not be used: what the path names, and the system's error
// number of the call that failed. A path that names a regular file failed for
// systemError; one that names anything else failed for its kind.
struct FILEFAULT {
    int systemError = 0;
    FileKind kind = FileKind::Regular;
    bool viaLink = false;  // the path is a symbolic link
};

// What path names. Unknown with systemError when it cannot be looked at.
FILEFAULT DescribeEntry(const std::string& path);

// The regular file at path (a symbolic link is followed), open for reading
// in binary mode; null when it does not open or is no regular file, with the
// reason in fault when one is given.
std::FILE* OpenRegularFile(const std::string& path, FILEFAULT* fault = nullptr);

}  // namespace platform
