// qvr-switch-sim: simulated QVR4300 switches on one interface, for demos and
// manual tests. Runs until SIGINT or SIGTERM; reads commands on its standard
// input meanwhile (notices, knobs, state).

#include "sim/SimCommandLine.h"
#include "sim/Simulator.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

// Builds the simulated segment from the command line, starts it, then serves typed commands on the
// main thread while the simulator's own wire thread answers requests. Setup runs in a fixed order:
// signals are blocked, switches added, knobs and seed applied, and only then is the interface
// opened. A bad command line or a refused switch exits with 2, a failed system call or interface
// start with 1, and help or a normal stop with 0.
int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    SIMOPTIONS options;
    std::string error;
    if (!ParseSimCommandLine(arguments, options, error)) {
        std::fprintf(stderr, "qvr-switch-sim: %s\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(SimUsageText(), stdout);
        return 0;
    }

    // SIGINT and SIGTERM arrive on a descriptor, so the wait below sees them
    // beside the standard input.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Must come before Start: a new thread inherits this mask, and a thread with SIGINT unblocked
    // would let the signal's default action kill the process instead of reaching signalFd.
    if (sigprocmask(SIG_BLOCK, &stopSignals, nullptr) != 0) {
        std::perror("qvr-switch-sim: sigprocmask");
        return 1;
    }
    const int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (signalFd < 0) {
        std::perror("qvr-switch-sim: signalfd");
        return 1;
    }

    CSimulator simulator(options.interfaceName);
    // Added in the order given, so a parent switch has to be listed before its children.
    for (const SIMSWITCHCONFIG& config : options.switches) {
        ERRORINFO addError;
        if (!simulator.AddSwitch(config, addError)) {
            std::fprintf(stderr, "qvr-switch-sim: switch %s: %s\n",
                         FormatSimMac(config.mac).c_str(), addError.text.c_str());
            return 2;
        }
    }
    simulator.SetKnobsAll(options.knobs);
    simulator.Seed(options.seed);
    ERRORINFO startError;
    if (!simulator.Start(startError)) {
        std::fprintf(stderr, "qvr-switch-sim: cannot open %s: %s\n", options.interfaceName.c_str(),
                     startError.text.c_str());
        return 1;
    }
    std::fprintf(stderr, "qvr-switch-sim: %zu switch(es) on %s; SIGINT or SIGTERM ends\n",
                 options.switches.size(), options.interfaceName.c_str());

    bool readInput = true;
    std::string pending;
    for (;;) {
        // The signal descriptor stays first, so passing a count of 1 drops only standard input
        // from the wait.
        pollfd waits[2] = {{signalFd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(waits, readInput ? 2 : 1, -1) < 0)
            continue;
        if (waits[0].revents & POLLIN)
            break;
        // A closed pipe may report POLLHUP without POLLIN; ignoring it would make poll return at
        // once forever.
        if (readInput && (waits[1].revents & (POLLIN | POLLHUP))) {
            char chunk[512];
            const ssize_t count = read(STDIN_FILENO, chunk, sizeof chunk);
            if (count <= 0) {
                readInput = false;  // no more commands; keep running
                continue;
            }
            pending.append(chunk, static_cast<size_t>(count));
            // One read may hold several lines or part of one: "a\nb" runs "a" and keeps "b" until
            // its newline arrives.
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                std::string reply;
                const int ok = RunSimCommand(simulator, line, reply);
                if (!reply.empty())
                    std::cout << (ok ? "" : "error: ") << reply << std::endl;
            }
        }
    }
    simulator.Stop();
    close(signalFd);
    return 0;
}
