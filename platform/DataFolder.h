#pragma once
// The one folder that holds the configuration file and the error log, and the
// program's own folder (packet logs). Paths are UTF-8 and end with '/'.
// Stateless; any thread may call these.

#include <string>

namespace platform {

// $QVR_DATA_DIR when set and not empty, else the XDG data home
// ($XDG_DATA_HOME, or ~/.local/share) followed by "Vantor/QVR_Application/".
std::string GetDataFolder();

// Creates the folder and every missing parent. Returns 1 when the folder
// exists afterwards, 0 otherwise.
int MakeFolderPath(const std::string& folder);

// The folder of the running executable, or an empty string when it cannot be
// found.
std::string GetExecutableFolder();

}  // namespace platform
