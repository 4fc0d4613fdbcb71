#pragma once
// Wire set-up shared by the benchmarks that talk to a simulated switch: a
// network namespace of the program's own, a veth pair in it, and the tool's
// adapter opened on one end. Single-threaded, used from main() before the
// measuring starts.

#include "app/App.h"
#include "platform/Event.h"
#include "platform/wirehelper/WireRelay.h"
#include "protocol/MessageCodec.h"
#include "protocol/NetInterface.h"
#include "sim/Simulator.h"

#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

extern char** environ;

namespace benchwire {

inline ino_t NetnsInode()
{
    struct stat st {};
    return stat("/proc/self/ns/net", &st) == 0 ? st.st_ino : 0;
}

// Runs a program found on PATH and waits for it; true when it exits with 0.
inline bool Run(std::initializer_list<const char*> args)
{
    std::vector<char*> argv;
    for (const char* a : args)
        argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool WriteFile(const std::string& path, const char* text)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    const bool ok = std::fputs(text, f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// A private network namespace; false (with the reason printed) when this
// process could not leave the machine's own.
inline bool EnterPrivateNetns()
{
    const ino_t before = NetnsInode();
    if (unshare(CLONE_NEWNET) != 0) {
        std::fprintf(stderr,
                     "refusing to run: cannot create a network namespace (%s); run as root\n",
                     std::strerror(errno));
        return false;
    }
    const ino_t after = NetnsInode();
    if (before == 0 || after == 0 || before == after) {
        std::fprintf(stderr, "refusing to run: not in a network namespace of its own\n");
        return false;
    }
    return true;
}

inline bool MakeVethPair(const char* toolEnd, const char* switchEnd)
{
    if (!Run({"ip", "link", "add", toolEnd, "type", "veth", "peer", "name", switchEnd}))
        return false;
    for (const char* name : {toolEnd, switchEnd}) {
        // The kernel's IPv6 chatter would otherwise share the wire.
        WriteFile(std::string("/proc/sys/net/ipv6/conf/") + name + "/disable_ipv6", "1\n");
        if (!Run({"ip", "link", "set", name, "up"}))
            return false;
    }
    return true;
}

// The namespace and the veth pair, or false with the reason printed; no
// frame leaves this program's namespace once this returned true.
inline bool PrepareWire(const char* toolEnd, const char* switchEnd)
{
    // The build's own helper opens the adapter, unless one was named.
    setenv(wirehelper::kHelperPathVariable, QVR_WIRE_HELPER_PATH, 0);
    if (!EnterPrivateNetns())
        return false;
    if (!MakeVethPair(toolEnd, switchEnd)) {
        std::fprintf(stderr, "cannot create the veth pair %s/%s\n", toolEnd, switchEnd);
        return false;
    }
    return true;
}

// A fresh temporary folder made the data folder (QVR_DATA_DIR), so that the
// run's saves never touch the user's files; empty (reason printed) when it
// cannot be made.
inline std::string UseTemporaryDataFolder(const char* prefix)
{
    std::string folder = std::string("/tmp/") + prefix + "-XXXXXX";
    if (!mkdtemp(folder.data())) {
        std::fprintf(stderr, "cannot create a data folder\n");
        return {};
    }
    setenv("QVR_DATA_DIR", folder.c_str(), 1);
    return folder;
}

// Selects the adapter named toolEnd, opens it and starts the capture (which
// routes what it reads to the application); empty on success, else what
// failed.
inline std::string OpenTool(CNorvelApp& app, const char* toolEnd)
{
    CNetInterface& net = app.network;
    if (!net.EnumAdapters())
        return "EnumAdapters: " + std::to_string(net.lastError.code);
    net.selectedIndex = -1;
    for (size_t i = 0; i < net.adapters.size(); ++i)
        if (net.adapters[i].deviceName == toolEnd)
            net.selectedIndex = static_cast<int32_t>(i);
    if (net.selectedIndex < 0)
        return std::string(toolEnd) + " is not an adapter";
    if (!net.OpenAdapter())
        return "OpenAdapter: " + std::to_string(net.lastError.code) + " " + net.lastError.text;
    if (!net.StartCapture())
        return "StartCapture: " + std::to_string(net.lastError.code);
    return {};
}

// Adds the one simulated switch of config and starts the simulator; false
// with the reason printed.
inline bool StartSimulator(CSimulator& sim, const SIMSWITCHCONFIG& config)
{
    ERRORINFO error;
    if (!sim.AddSwitch(config, error) || !sim.Start(error)) {
        std::fprintf(stderr, "simulator: %s\n", error.text.c_str());
        return false;
    }
    return true;
}

// One function request's first try, as a transaction makes it: send the
// "system-name" get to the switch mac, wait for the reply event, take the
// response. True when the right response came within tryWaitMs.
inline bool FunctionRoundTrip(CNorvelApp& app, const uint8_t* mac, platform::Event& reply,
                              uint32_t tryWaitMs = 1000)
{
    SWITCHPACKET packet{};
    packet.applicationNumber = MSG_FUNCTION_REQUEST;
    packet.body.functionRequest.operation = OP_GET;
    packet.body.functionRequest.functionId = 0x0106;  // system-name
    packet.body.functionRequest.valueType = VALUE_NULL;
    packet.body.functionRequest.indexType = INDEX_NONE;
    ERRORINFO error;
    const int32_t id = app.GetNextRequestId();
    if (!app.SendRequest(packet, mac, &reply, nullptr, 1, id, error, nullptr))
        return false;
    const bool woken = platform::WaitForEvent(reply, tryWaitMs) == 0;
    SWITCHPACKET response;
    return app.TakeResponse(&response, &reply) == 1 && woken &&
           response.applicationNumber == MSG_FUNCTION_RESPONSE && response.sequenceId == id;
}

inline void CloseTool(CNorvelApp& app)
{
    app.network.StopCapture();
    app.network.Close();
    app.network.notifyEvent = nullptr;
}

}  // namespace benchwire
