// Asking qvr-wire-helper for the packet sockets of an adapter: the helper
// alone holds cap_net_raw and is runnable only by its group; this process
// holds no capability. The helper is started with one end of a socket pair
// as its standard input and an empty environment, answers with one record
// and the two descriptors, and ends.

#include "protocol/NetInterface.h"

#include "platform/wirehelper/WireHandover.h"

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace wirehelper;

namespace {

// The helper answers within milliseconds; one that hangs is ended.
constexpr int kReplyWaitMs = 5000;

std::string ErrnoText(int errorNumber)
{
    return std::strerror(errorNumber);
}

// The text as one shell word, so a command can be pasted as it stands.
std::string ShellWord(const std::string& text)
{
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::strchr("/._+-,:=@%", c) != nullptr;
    });
    if (plain)
        return text;
    std::string word = "'";
    for (char c : text) {
        if (c == '\'')
            word += "'\\''";
        else
            word += c;
    }
    return word + "'";
}

std::string UserName()
{
    if (const passwd* pw = getpwuid(geteuid()))
        return pw->pw_name;
    return std::to_string(geteuid());
}

bool SessionHasGroup(gid_t gid)
{
    if (getegid() == gid)
        return true;
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<size_t>(std::max(count, 0)));
    const int got = getgroups(static_cast<int>(groups.size()), groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

bool UserDatabaseHasGroup(gid_t gid)
{
    const passwd* pw = getpwuid(geteuid());
    if (!pw)
        return false;
    const std::string name = pw->pw_name;
    const gid_t primary = pw->pw_gid;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (getgrouplist(name.c_str(), primary, groups.data(), &count) < 0)
            return false;
    }
    return std::find(groups.begin(), groups.begin() + count, gid) != groups.begin() + count;
}

// Why the helper could not be started, and the command that mends it.
std::string SpawnFailureText(const std::string& helper, int errorNumber, const std::string& tool)
{
    if (errorNumber == ENOENT) {
        return "the wire helper " + helper + " is missing; install it with: sudo bash " +
               ShellWord(QVR_INSTALL_SCRIPT);
    }
    struct stat st {};
    if (errorNumber == EACCES && stat(helper.c_str(), &st) == 0 && !SessionHasGroup(st.st_gid)) {
        const group* gr = getgrgid(st.st_gid);
        const std::string groupName = gr ? gr->gr_name : std::to_string(st.st_gid);
        const std::string user = UserName();
        if (UserDatabaseHasGroup(st.st_gid)) {
            return "the user " + user + " joined the group " + groupName +
                   " after logging in, which runs the wire helper " + helper +
                   "; log in again, or start the tool with: sg " + ShellWord(groupName) + " " +
                   ShellWord(tool);
        }
        return "only the group " + groupName + " may run the wire helper " + helper +
               " and the user " + user + " is not in it; add the user with: sudo usermod -aG " +
               ShellWord(groupName) + " " + ShellWord(user) + " (then log in again)";
    }
    return "the wire helper " + helper + " cannot be started (" + ErrnoText(errorNumber) +
           "); install it again with: sudo bash " + ShellWord(QVR_INSTALL_SCRIPT);
}

std::string ReplyFailureText(const std::string& helper, const std::string& deviceName,
                             const HANDOVERREPLY& reply)
{
    switch (reply.status) {
    case HANDOVER_NOT_ADAPTER:
        return deviceName + " is not a usable Ethernet adapter";
    case HANDOVER_NO_CAPABILITY:
        return "the wire helper " + helper +
               " lacks the capability CAP_NET_RAW; grant it once with: sudo setcap "
               "cap_net_raw+ep " +
               ShellWord(helper);
    default: {
        std::string step(reply.step, strnlen(reply.step, sizeof reply.step));
        return "the wire helper " + helper + " failed: " + step + ": " +
               ErrnoText(reply.errorNumber);
    }
    }
}

// Reads the helper's one record and its descriptors. Returns the number of
// octets read (0 when the helper ended without answering, -1 on a time-out
// or error); fds holds what came along, to be closed by the caller.
ssize_t ReceiveReply(int fd, HANDOVERREPLY& reply, std::vector<int>& fds)
{
    pollfd p{fd, POLLIN, 0};
    int ready;
    do {
        ready = poll(&p, 1, kReplyWaitMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return -1;
    iovec iov{&reply, sizeof reply};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * (kHandoverDescriptors + 2))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do {
        n = recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); n >= 0 && c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int one;
            std::memcpy(&one, CMSG_DATA(c) + i * sizeof(int), sizeof one);
            fds.push_back(one);
        }
    }
    if (n >= 0 && (msg.msg_flags & (MSG_CTRUNC | MSG_TRUNC)))
        return -1;
    return n;
}

}  // namespace

std::string CNetInterface::HelperPath()
{
    if (const char* chosen = std::getenv(kHelperPathVariable); chosen && *chosen)
        return chosen;
    std::string folder = ExecutablePath();
    const size_t slash = folder.rfind('/');
    if (slash != std::string::npos) {
        const std::string beside = folder.substr(0, slash + 1) + kHelperFileName;
        struct stat st {};
        if (stat(beside.c_str(), &st) == 0)
            return beside;
    }
    return QVR_WIRE_HELPER_INSTALLED;
}

int CNetInterface::RequestSockets(const std::string& deviceName, int* capture, int* send,
                                  ERRORINFO& error)
{
    *capture = -1;
    *send = -1;
    const std::string helper = HelperPath();
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        error.Set(ERR_DEVICE_OPEN_FAILED, "socketpair: " + ErrnoText(errno));
        return 0;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);  // dup2 clears close-on-exec
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    std::string name = deviceName;
    std::string program = helper;
    char* argv[] = {program.data(), name.data(), nullptr};
    char* environment[] = {nullptr};  // the helper reads no environment
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, helper.c_str(), &actions, &attributes, argv, environment);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (spawned != 0) {
        close(ends[0]);
        error.Set(ERR_DEVICE_OPEN_FAILED, SpawnFailureText(helper, spawned, ExecutablePath()));
        return 0;
    }

    HANDOVERREPLY reply;
    std::vector<int> fds;
    const ssize_t n = ReceiveReply(ends[0], reply, fds);
    close(ends[0]);
    if (n < 0)
        kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    const bool ok = n == static_cast<ssize_t>(sizeof reply) && reply.status == HANDOVER_OK &&
                    fds.size() == kHandoverDescriptors && SocketDomain(fds[0]) == AF_PACKET &&
                    SocketDomain(fds[1]) == AF_PACKET;
    if (ok) {
        *capture = fds[0];
        *send = fds[1];
        return 1;
    }
    for (int fd : fds)
        close(fd);
    if (n == static_cast<ssize_t>(sizeof reply) && reply.status != HANDOVER_OK) {
        error.Set(ERR_DEVICE_OPEN_FAILED, ReplyFailureText(helper, deviceName, reply));
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        error.Set(ERR_DEVICE_OPEN_FAILED, SpawnFailureText(helper, ENOEXEC, ExecutablePath()));
    } else {
        error.Set(ERR_DEVICE_OPEN_FAILED,
                  "the wire helper " + helper + " gave no usable answer" +
                      (n < 0 ? std::string(" in time") : std::string()));
    }
    return 0;
}
