/*
 * Works out folder locations from the environment, the user database and the /proc link to the
 * running binary. Nothing is cached, so each call reads its sources again. GetDataFolder only
 * builds a path; creating it is left to MakeFolderPath.
 */
#include "platform/DataFolder.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string WithTrailingSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string GetDataFolder()
{
    if (const char* dir = std::getenv("QVR_DATA_DIR"); dir && *dir)
        return WithTrailingSlash(dir);
    std::string base;
    // A relative XDG_DATA_HOME counts as unset, or the folder would depend on the working
    // directory.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/')
        base = xdg;
    else
        base = HomeFolder() + "/.local/share";
    return WithTrailingSlash(base) + "Vantor/QVR_Application/";
}

int MakeFolderPath(const std::string& folder)
{
    if (folder.empty())
        return 0;
    // Walk the path and create each missing component in turn.
    for (size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos != folder.size() && folder[pos] != '/')
            continue;
        const std::string part = folder.substr(0, pos);
        // "/a/b/" creates "/a", then "/a/b"; the final "/a/b/" ends in a slash and is skipped.
        if (part.empty() || part.back() == '/')
            continue;
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return 0;
    }
    // mkdir also reports EEXIST for a plain file, so this check decides the result.
    return IsFolder(folder) ? 1 : 0;
}

std::string GetExecutableFolder()
{
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    // readlink writes no terminating null, so the length must come from n.
    std::string path(buffer, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return path.substr(0, slash + 1);
}

}  // namespace platform
