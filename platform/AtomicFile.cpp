#include "platform/AtomicFile.h"

#include "platform/RegularFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::atomic<unsigned> temporaryCounter{0};

std::string ResolveLink(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

int Fail(FILEFAULT* fault, int systemError, FileKind kind = FileKind::Regular, bool viaLink = false)
{
    if (fault)
        *fault = FILEFAULT{systemError, kind, viaLink};
    return 0;
}

// Makes the rename itself durable; a failure here loses nothing already written.
void SyncFolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

bool WriteAll(int fd, std::string_view bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string TemporaryPrefixOf(const std::string& path)
{
    return ResolveLink(path) + ".tmp-";
}

int ReplaceFileContent(const std::string& path, std::string_view bytes, FILEFAULT* fault)
{
    if (fault)
        *fault = FILEFAULT{};
    if (path.empty())
        return Fail(fault, ENOENT, FileKind::Missing);
    // Only a regular file (or nothing) is replaced: a rename over a link to
    // nothing, a pipe or a device node would put a plain file in its place.
    const FILEFAULT entry = DescribeEntry(path);
    if (entry.kind != FileKind::Regular && entry.kind != FileKind::Missing) {
        if (fault)
            *fault = entry;
        return 0;
    }
    const std::string target = ResolveLink(path);

    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary =
            target + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(temporaryCounter++);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return Fail(fault, errno);
    }
    if (fd < 0)
        return Fail(fault, EEXIST);

    // The old file's mode stays unless it keeps its owner from reading it: a
    // copied 000 would make the next start unable to read the file.
    struct stat old {};
    if (stat(target.c_str(), &old) == 0 && (old.st_mode & S_IRUSR) != 0)
        ::fchmod(fd, old.st_mode & 07777);
    // A failing call that leaves no error number still fails the save.
    const auto failure = [] { return errno != 0 ? errno : EIO; };
    int error = 0;
    errno = 0;
    if (!WriteAll(fd, bytes) || ::fsync(fd) != 0)
        error = failure();
    if (::close(fd) != 0 && error == 0)
        error = failure();
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0)
        error = failure();
    if (error != 0) {
        ::unlink(temporary.c_str());
        return Fail(fault, error);
    }
    SyncFolderOf(target);
    return 1;
}

namespace {

// The process number of a temporary file's name ("<pid>-<n>" after the
// prefix); 0 when the rest of the name is not of that form.
pid_t TemporaryOwner(const std::string& rest)
{
    const size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || dash + 1 == rest.size() || dash > 10)
        return 0;
    for (size_t i = 0; i < rest.size(); ++i)
        if (i != dash && (rest[i] < '0' || rest[i] > '9'))
            return 0;
    const long pid = std::strtol(rest.substr(0, dash).c_str(), nullptr, 10);
    return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

bool ProcessRuns(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

int RemoveStaleTemporaries(const std::string& path, long staleSeconds)
{
    const std::string prefix = TemporaryPrefixOf(path);
    const size_t slash = prefix.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : prefix.substr(0, slash);
    const std::string namePrefix = slash == std::string::npos ? prefix : prefix.substr(slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    const time_t now = std::time(nullptr);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, namePrefix.size(), namePrefix) != 0)
            continue;
        const pid_t owner = TemporaryOwner(name.substr(namePrefix.size()));
        if (owner == 0)
            continue;
        const std::string file = folder + "/" + name;
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const bool old = now - st.st_mtime >= staleSeconds;
        if (owner != getpid() && ProcessRuns(owner) && !old)
            continue;  // a save that runs may still rename it
        if (::unlink(file.c_str()) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

int ReadFileContent(const std::string& path, std::string& content, FILEFAULT* fault)
{
    FILE* file = OpenRegularFile(path, fault);
    if (!file)
        return 0;
    char buffer[65536];
    size_t n = 0;
    errno = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        content.append(buffer, n);
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed)
        return Fail(fault, error != 0 ? error : EIO);
    return 1;
}

}  // namespace platform
