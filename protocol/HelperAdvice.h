#pragma once
// What the tool advises a user outside the wire helper's group. Joining is
// advised only for a group that is the helper's own: the group the
// installer made or was given (QVR_GROUP at install, built in as
// QVR_HELPER_GROUP), or an ordinary group (GID_MIN to GID_MAX of
// /etc/login.defs) an administrator made for it. Root's group and every
// other system group (below GID_MIN, or above GID_MAX like nogroup) would
// hand a member far more than this protocol: for such a helper the advice
// is the installer.

#include <sys/types.h>

#include <cstdint>
#include <string>

// The text as one shell word, so that a command can be pasted as it stands.
std::string ShellWord(const std::string& text);

// The ids of ordinary groups, as groupadd takes them from /etc/login.defs.
struct USERGIDRANGE {
    gid_t min = 1000;
    gid_t max = 60000;
};

// GID_MIN and GID_MAX of the login.defs file at path; a value that is
// missing or not a number keeps groupadd's default, and a range whose
// minimum lies above its maximum gives both defaults.
USERGIDRANGE ReadUserGidRange(const std::string& path = "/etc/login.defs");

// The helper's group by id and name (the number when it has no name): one
// to join unless it is root's, or a system group other than the
// installer's.
bool IsGroupToJoin(gid_t gid, const std::string& name, const std::string& installerGroup,
                   const USERGIDRANGE& users);

// A user who may not run the helper: not in its group in this session.
struct OUTSIDEGROUP {
    std::string helper;     // the helper's path
    gid_t gid = 0;          // its group
    std::string groupName;  // the group's name, or its number
    std::string user;
    bool joinedSinceLogin = false;  // in the group by the user database
    std::string tool;               // this program, for sg
};

// What is missing and the command that mends it; the installer's advice is
// in the language given (1 Japanese, else 0).
std::string OutsideGroupText(const OUTSIDEGROUP& outside, const std::string& installerGroup,
                             const USERGIDRANGE& users, const std::string& installScript,
                             int32_t language);
