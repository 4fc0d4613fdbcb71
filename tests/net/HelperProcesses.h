#pragma once
// The wire helpers a process started, as /proc shows them.

#include "platform/wirehelper/WireRelay.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace nettest {

// The children of parent that run the wire helper, by process id, each with
// its state letter ('T' stopped, 'Z' ended and not reaped).
inline std::vector<std::pair<pid_t, char>> HelperChildrenOf(pid_t parent)
{
    std::vector<std::pair<pid_t, char>> found;
    DIR* processes = opendir("/proc");
    if (!processes)
        return found;
    while (const dirent* entry = readdir(processes)) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // "pid (name) state parent ...": the name itself may hold blanks.
        const size_t open = line.find('(');
        const size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t parentOf = 0;
        if (rest >> state >> parentOf && parentOf == parent &&
            line.substr(open + 1, close - open - 1) == wirehelper::kHelperFileName)
            found.emplace_back(pid, state);
    }
    closedir(processes);
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace nettest
