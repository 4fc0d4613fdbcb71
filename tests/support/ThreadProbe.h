#pragma once
// How often this process's threads of one name slept and were woken: the
// voluntary context switches the system counts for them.

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

namespace testsupport {

// Voluntary context switches of this process's threads named name (as
// platform::NameThisThread set it), added up; -1 when no thread has the name.
inline long VoluntarySwitchesOf(const std::string& name)
{
    long total = -1;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return total;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string folder = std::string("/proc/self/task/") + entry->d_name;
        std::string comm;
        std::getline(std::ifstream(folder + "/comm"), comm);
        if (comm != name)
            continue;
        std::ifstream status(folder + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                total = std::max(total, 0L) + std::strtol(line.c_str() + 24, nullptr, 10);
    }
    closedir(tasks);
    return total;
}

}  // namespace testsupport
