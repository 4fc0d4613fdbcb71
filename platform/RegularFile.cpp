/*
 * Opens a path for reading only if it turns out to be a regular file, and otherwise explains the
 * refusal. OpenRegularFile opens first without blocking, checks the descriptor it got and wraps it
 * in a stdio stream; when the open or the check fails it asks DescribeEntry what the path names.
 * DescribeEntry looks at the entry itself first and follows a link only in a second call.
 */
#include "platform/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

FileKind KindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return FileKind::Regular;
    if (S_ISDIR(mode))
        return FileKind::Folder;
    if (S_ISFIFO(mode))
        return FileKind::Fifo;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return FileKind::Device;
    return FileKind::Other;
}

}  // namespace

FILEFAULT DescribeEntry(const std::string& path)
{
    FILEFAULT entry;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        entry.systemError = errno;
        entry.kind = errno == ENOENT ? FileKind::Missing : FileKind::Unknown;
        return entry;
    }
    if (!S_ISLNK(st.st_mode)) {
        entry.kind = KindOfMode(st.st_mode);
        return entry;
    }
    entry.viaLink = true;
    // For a link whose target is gone, lstat succeeds and this call fails with ENOENT, which tells
    // LinkToNothing from Missing.
    if (::stat(path.c_str(), &st) != 0) {
        entry.systemError = errno;
        entry.kind = errno == ENOENT ? FileKind::LinkToNothing : FileKind::Unknown;
        return entry;
    }
    entry.kind = KindOfMode(st.st_mode);
    return entry;
}

std::FILE* OpenRegularFile(const std::string& path, FILEFAULT* fault)
{
    FILEFAULT ignored;
    FILEFAULT& why = fault ? *fault : ignored;
    why = FILEFAULT{};
    if (path.empty()) {
        why.systemError = ENOENT;
        why.kind = FileKind::Missing;
        return nullptr;
    }
    // O_NONBLOCK: opening a pipe without a writer would wait for one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Saved first, because the calls in DescribeEntry can overwrite errno.
        const int error = errno;
        why = DescribeEntry(path);
        // A file that is there but refused (permissions, I/O) keeps its kind.
        if (why.kind == FileKind::Regular || why.systemError == 0)
            why.systemError = error;
        return nullptr;
    }
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    // The test is made on the open descriptor, not on the path, so it holds for the very file that
    // is read. O_NONBLOCK served only the open and is taken off again.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        why = DescribeEntry(path);
        if (why.kind == FileKind::Regular)
            why.systemError = error;
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        why.systemError = errno;
        ::close(fd);
    }
    return file;
}

}  // namespace platform
