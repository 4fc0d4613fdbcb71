// Starting qvr-wire-helper for an adapter: the helper alone holds
// cap_net_raw and is runnable only by its group; this process holds no
// capability. The helper is started with one end of the request pair as its
// standard input, one end of the receive pair as its standard output and an
// empty environment; it answers with one record and then relays frames
// until the request pair's end here is closed.

#include "protocol/NetInterface.h"

#include "platform/Event.h"
#include "platform/wirehelper/WireRelay.h"
#include "protocol/HelperAdvice.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

using namespace wirehelper;

namespace {

// The helper answers within milliseconds; one that hangs is ended.
constexpr int kReplyWaitMs = 5000;
// A helper ends as soon as its request pair closes.
constexpr uint32_t kEndWaitMs = 1000;
// The installed helper's path, alone in a section of its own, so that the
// install script can read back from the built tool where it will look.
[[gnu::used, gnu::section(".qvr_wire_helper_path")]] constexpr char kInstalledHelper[] =
    QVR_WIRE_HELPER_INSTALLED;

std::string ErrnoText(int errorNumber)
{
    return std::strerror(errorNumber);
}

// Falls back to the numeric user id when the user database has no entry, so the advice text can
// still name someone.
std::string UserName()
{
    if (const passwd* pw = getpwuid(geteuid()))
        return pw->pw_name;
    return std::to_string(geteuid());
}

// Asks about the groups this process runs with, which were fixed when its session began;
// UserDatabaseHasGroup asks what the database says now. The effective group is tested first
// because getgroups need not list it.
bool SessionHasGroup(gid_t gid)
{
    if (getegid() == gid)
        return true;
    // A size of 0 only asks for the number of groups; the second call then fills a list of that
    // size.
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<size_t>(std::max(count, 0)));
    const int got = getgroups(static_cast<int>(groups.size()), groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// Reads the database instead of the process's credentials. A user added to the group after logging
// in gets true here and false from SessionHasGroup, and that difference becomes joinedSinceLogin
// in the advice.
bool UserDatabaseHasGroup(gid_t gid)
{
    const passwd* pw = getpwuid(geteuid());
    if (!pw)
        return false;
    // Copied out because pw points to static storage that a later lookup may overwrite.
    const std::string name = pw->pw_name;
    const gid_t primary = pw->pw_gid;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // When the list is too small the call returns -1 and leaves the needed number in count: with
    // 70 groups, the first try with 64 slots fails, count becomes 70 and the second try has room.
    if (getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (getgrouplist(name.c_str(), primary, groups.data(), &count) < 0)
            return false;
    }
    // Only the first count entries were filled in. Searching the whole vector would let the zeros
    // in the unused slots match gid 0.
    return std::find(groups.begin(), groups.begin() + count, gid) != groups.begin() + count;
}

// Why the helper could not be started, and the command that mends it.
std::string SpawnFailureText(const std::string& helper, int errorNumber, const std::string& tool,
                             int32_t language)
{
    if (errorNumber == ENOENT) {
        return "the wire helper " + helper + " is missing; install it with: sudo bash " +
               ShellWord(QVR_INSTALL_SCRIPT);
    }
    struct stat st {};
    // Only a session outside the helper's group gets the group advice. A refusal despite
    // membership, or a file that cannot be examined, falls through to the reinstall text.
    if (errorNumber == EACCES && stat(helper.c_str(), &st) == 0 && !SessionHasGroup(st.st_gid)) {
        const group* gr = getgrgid(st.st_gid);
        // The members are initialised in the order written, so gr_name is already copied into a
        // string before UserDatabaseHasGroup makes lookups of its own.
        const OUTSIDEGROUP outside{.helper = helper,
                                   .gid = st.st_gid,
                                   .groupName = gr ? gr->gr_name : std::to_string(st.st_gid),
                                   .user = UserName(),
                                   .joinedSinceLogin = UserDatabaseHasGroup(st.st_gid),
                                   .tool = tool};
        return OutsideGroupText(outside, QVR_HELPER_GROUP, ReadUserGidRange(), QVR_INSTALL_SCRIPT,
                                language);
    }
    return "the wire helper " + helper + " cannot be started (" + ErrnoText(errorNumber) +
           "); install it again with: sudo bash " + ShellWord(QVR_INSTALL_SCRIPT);
}

std::string ReplyFailureText(const std::string& helper, const std::string& deviceName,
                             const OPENREPLY& reply)
{
    switch (reply.status) {
    case OPEN_NOT_ADAPTER:
        return deviceName + " is not a usable Ethernet adapter";
    case OPEN_NO_CAPABILITY:
        return "the wire helper " + helper +
               " lacks the capability CAP_NET_RAW; grant it once with: sudo setcap "
               "cap_net_raw+ep " +
               ShellWord(helper);
    default: {
        // The step text may fill its array without a terminating zero, so its length is bounded by
        // the array size.
        std::string step(reply.step, strnlen(reply.step, sizeof reply.step));
        return "the wire helper " + helper + " failed: " + step + ": " +
               ErrnoText(reply.errorNumber);
    }
    }
}

void CloseAll(std::initializer_list<int> fds)
{
    for (int fd : fds) {
        if (fd >= 0)
            close(fd);
    }
}

}  // namespace

// The two flags make the result dependable: MSG_DONTWAIT keeps recv from blocking beyond waitMs if
// nothing can be read after all, and MSG_TRUNC returns a record's real length even when it exceeds
// size, so a caller comparing lengths notices an oversized record.
ssize_t CNetInterface::ReceiveFromHelper(int fd, void* record, size_t size, int waitMs)
{
    if (platform::WaitForEventsOrFd({}, fd, static_cast<uint32_t>(waitMs)) != 0)
        return -1;
    ssize_t n;
    do {
        n = recv(fd, record, size, MSG_DONTWAIT | MSG_TRUNC);
    } while (n < 0 && errno == EINTR);
    return n;
}

std::string CNetInterface::HelperPath()
{
    // A variable that is set but empty counts as unset.
    if (const char* chosen = std::getenv(kHelperPathVariable); chosen && *chosen)
        return chosen;
    std::string folder = ExecutablePath();
    const size_t slash = folder.rfind('/');
    if (slash != std::string::npos) {
        // The slash is kept: /opt/x/tool gives /opt/x/ plus the helper's file name. Only existence
        // is tested, so a file there that cannot be run is still chosen and StartHelper reports
        // the failure.
        const std::string beside = folder.substr(0, slash + 1) + kHelperFileName;
        struct stat st {};
        if (stat(beside.c_str(), &st) == 0)
            return beside;
    }
    return kInstalledHelper;
}

int CNetInterface::StartHelper(const std::string& deviceName, HELPERLINK& link, ERRORINFO& error,
                               int32_t language)
{
    // Cleared first, so that after a failure the caller holds no stale pid or descriptors.
    link = HELPERLINK{};
    const std::string helper = HelperPath();
    int request[2];
    int receive[2];
    // SOCK_SEQPACKET keeps record boundaries, so one recv takes one whole record. Close-on-exec
    // keeps this process's ends out of the helper, which could otherwise not see the request pair
    // close.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, request) != 0) {
        error.Set(ERR_DEVICE_OPEN_FAILED, "socketpair: " + ErrnoText(errno));
        return 0;
    }
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, receive) != 0) {
        error.Set(ERR_DEVICE_OPEN_FAILED, "socketpair: " + ErrnoText(errno));
        CloseAll({request[0], request[1]});
        return 0;
    }
    // This process only reads the receive pair.
    shutdown(receive[0], SHUT_WR);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec
    posix_spawn_file_actions_adddup2(&actions, request[1], kRequestDescriptor);
    posix_spawn_file_actions_adddup2(&actions, receive[1], kReceiveDescriptor);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    // A spawned process inherits the caller's signal mask; the empty one keeps signals blocked
    // here from staying blocked in the helper.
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
    // The helper has its own copies now. Were these left open, a helper that died early would not
    // show as end of stream, and the wait below would last the full 5000 ms.
    CloseAll({request[1], receive[1]});
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (spawned != 0) {
        CloseAll({request[0], receive[0]});
        error.Set(ERR_DEVICE_OPEN_FAILED,
                  SpawnFailureText(helper, spawned, ExecutablePath(), language));
        return 0;
    }

    OPENREPLY reply;
    const ssize_t n = ReceiveFromHelper(request[0], &reply, sizeof reply, kReplyWaitMs);
    // From here the link owns the process and both descriptors; every other outcome closes and
    // reaps them below.
    if (n == static_cast<ssize_t>(sizeof reply) && reply.status == OPEN_OK) {
        link.pid = pid;
        link.request = request[0];
        link.receive = receive[0];
        return 1;
    }
    // Closing the request end tells a helper that answered to end. One that gave no answer in time
    // may be hanging, and without the kill the waitpid below could block for good.
    CloseAll({request[0], receive[0]});
    if (n < 0)
        kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof reply)) {
        error.Set(ERR_DEVICE_OPEN_FAILED, ReplyFailureText(helper, deviceName, reply));
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        // posix_spawn may report success although the exec then fails in the child, which exits
        // with 127. The real error number is lost, so ENOEXEC is passed to reach the reinstall
        // text.
        error.Set(ERR_DEVICE_OPEN_FAILED,
                  SpawnFailureText(helper, ENOEXEC, ExecutablePath(), language));
    } else {
        error.Set(ERR_DEVICE_OPEN_FAILED, "the wire helper " + helper + " gave no usable answer" +
                                              (n < 0 ? std::string(" in time") : std::string()));
    }
    return 0;
}

void CNetInterface::EndHelper(pid_t pid, bool missedAnswer)
{
    if (pid <= 0)
        return;
    // A pidfd becomes readable when its process ends, which gives the wait a time limit that
    // waitpid lacks. The pid cannot be reused before it is reaped below, so the kill reaches the
    // right process.
    const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (process >= 0) {
        const int woken = platform::WaitForEventsOrFd({}, process, missedAnswer ? 0u : kEndWaitMs);
        close(process);
        if (woken == platform::kWaitTimeout)
            kill(pid, SIGKILL);
    }
    // Reaps the helper, killed or not, so that no zombie remains; only an interrupting signal
    // repeats the wait.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}
