#pragma once
// The command line of qvr-switch-sim and the commands it reads on its
// standard input while it runs. Parsing only; no state of its own.

#include "sim/SimSwitch.h"

#include <string>
#include <vector>

class CSimulator;

struct SIMOPTIONS {
    std::string interfaceName;
    std::vector<SIMSWITCHCONFIG> switches;
    SIMKNOBS knobs;  // given to every switch
    uint32_t seed = 1;
    bool help = false;
};

// The text of --help.
const char* SimUsageText();

// One switch: MODEL,MAC,SERIAL[,parent=MAC:PORT][,uplink=PORT][,firmware=TEXT]
// with MODEL 8G or 24G (or the full model name). Returns 0 with a reason.
int ParseSimSwitchSpec(const std::string& spec, SIMSWITCHCONFIG& config, std::string& error);

// FUNCTION[@INDEX]=RESULT: FUNCTION a protocol function name or a Function
// ID in hexadecimal (0x0201), INDEX the first index as sent, RESULT a
// number 1 to 8 or its word (busy, pending, magic-mismatch,
// checksum-mismatch, flash-write-failed, no-such-function, illegal-access,
// illegal-parameter).
int ParseSimReject(const std::string& text, SIMREJECT& reject, std::string& error);

// RECORD=RESULT or RECORD=silent: the firmware record fault of knobs
// (RESULT a number of 1 or more or its word). Returns 0 with a reason.
int ParseSimRecordFault(const std::string& text, SIMKNOBS& knobs, std::string& error);

// The arguments after the program name. Returns 0 with a reason.
int ParseSimCommandLine(const std::vector<std::string>& arguments, SIMOPTIONS& options,
                        std::string& error);

// Runs one command line of the standard input on a running simulator
// ("help" lists them). Returns 0 with a reason in reply for a bad command.
int RunSimCommand(CSimulator& simulator, const std::string& line, std::string& reply);
