#pragma once
// Texts and record changes of the settings reflection that need no switch:
// a function request as text, the command line (in the configuration-file
// grammar) that names a rejected setting, and the return of a rejected
// setting to its factory value. Stateless; any thread may call them.

#include "protocol/MessageBodies.h"
#include "switch/SwitchData.h"

#include <string>

// The request's index as text: empty, "%d", "%d %d" or the MAC text, by its
// index type.
std::string FormatFunctionIndex(const FUNCTIONREQUEST& request);
// The request's value as text: "%d", the octets read in the user-interface
// language's code page, or empty, by its value type.
std::string FormatFunctionValue(const FUNCTIONREQUEST& request);
// "%s %s" of index and value text, trimmed at both ends.
std::string FormatFunctionIndexValue(const FUNCTIONREQUEST& request);

// "switch control function <operation> <function> <argument>" for a request
// as sent; the argument uses the setting's words of the configuration file
// where a set carries a value that has one. Empty when the Function ID is not
// in the function table.
std::string FormatReflectCommandLine(const FUNCTIONREQUEST& request);

// Puts the setting that request addressed back to its factory value in
// record (sets and set-defaults of the reflected settings; anything else, or
// an index outside the record, changes nothing). 1 when a value was reset.
int32_t ResetRejectedSetting(SWITCHDATA& record, const FUNCTIONREQUEST& request);
