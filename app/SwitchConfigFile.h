#pragma once
// One switch's settings to and from a configuration file that the user
// names: the save writes the switch's stored record alone in the file
// grammar; the load reads the file for this switch only, keeps the switch's
// identity, replaces and saves the stored record and asks the switch to take
// the settings. User-interface thread (the reflection then runs on the
// switch's worker).

#include "protocol/ErrorInfo.h"

#include <cstdint>
#include <string>

class CNorvelApp;
class L2SWITCHNODE;
struct SWITCHDATA;

// The name the save dialog proposes: "config_qvr-<system name>.txt". A '/'
// of the name (which would make the name a path) becomes '_'.
std::string ProposedConfigFileName(const SWITCHDATA& record);

// Writes a file holding the default monitoring values, the interface line,
// the application's VLAN-name table and log lines, and the block of a copy
// of the node's stored record (taken now). 1 when written; 0 with the
// writer's failure (ERR_FILE_OPEN_FAILED and the path) in error, an existing
// file at path being left as it was.
int32_t SaveSwitchConfigFile(CNorvelApp& app, L2SWITCHNODE& node, const std::string& path,
                             ERRORINFO& error);

enum class ConfigLoadOutcome {
    ReadFailed,       // the file could not be opened or read, or the switch's
                      // configuration check did not stop in time; nothing changed
    ReflectRefused,   // record replaced and saved; the switch refused the reflection
    ReflectRequested  // record replaced and saved; the reflection is asked for
};

struct CONFIGLOADRESULT {
    ConfigLoadOutcome outcome = ConfigLoadOutcome::ReadFailed;
    ERRORINFO error;  // why, for ReadFailed and ReflectRefused
};

// Reads path in the filtered mode for the node's stored record (the lines
// before the first switch select line and this switch's own block; bad lines
// go to the error log and the record's failed commands). Only when the file
// was read: the stored record becomes what was read with the switch's MAC
// address, model name, serial number and firmware revision kept, is saved,
// is marked for a new registration, and a reflection is requested. A
// configuration check of the switch that runs meanwhile is stopped first
// (ERR_CONFIG_SYNC_IN_PROGRESS when it does not end within about a second).
CONFIGLOADRESULT LoadSwitchConfigFile(CNorvelApp& app, L2SWITCHNODE& node, const std::string& path);
