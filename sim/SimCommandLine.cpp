/*
 * Reads the simulator's start options and runs its text commands. ParseSimCommandLine walks the
 * arguments and hands switch, reject and record-fault values to their own parsers, which build on
 * the same small number, word and list helpers. RunSimCommand splits one line into words, reads
 * the switch's MAC and calls the simulator; it uses the reject and record-fault parsers again, so
 * both inputs take the same spelling. The parsers return 1, or 0 with a reason in error, and fill
 * their output only on success, so a caller's earlier values survive a bad text.
 */
#include "sim/SimCommandLine.h"

#include "protocol/FunctionTable.h"
#include "sim/Simulator.h"

#include <charconv>
#include <cstdio>
#include <sstream>

namespace {

// Indexed by the RESULT_ code: ParseResult walks from RESULT_OK to RESULT_ILLEGAL_PARAMETER and
// compares the word at that place, so the order and number of words must match the codes.
constexpr const char* resultWords[] = {
    "ok",
    "busy",
    "pending",
    "magic-mismatch",
    "checksum-mismatch",
    "flash-write-failed",
    "no-such-function",
    "illegal-access",
    "illegal-parameter",
};

// A whole decimal (or, with 0x, hexadecimal) number within [low, high].
bool ParseNumber(const std::string& text, int64_t low, int64_t high, int64_t& value)
{
    int base = 10;
    size_t start = 0;
    // More than two characters are asked for so that a bare 0x is not taken as a prefix; it is
    // then read as decimal and fails at the x. 0x1F gives 31.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        start = 2;
    }
    if (start >= text.size())
        return false;
    int64_t parsed = 0;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    const auto [end, failure] = std::from_chars(first, last, parsed, base);
    // from_chars stops at the first character that is no digit and does not skip blanks or a plus
    // sign, so comparing end with last refuses "12ms". A number too large for 64 bits comes back
    // as a failure. value stays untouched unless the whole test passes.
    if (failure != std::errc() || end != last || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

// A RESULT_ code as its word or as a number within [low, high].
bool ParseResult(const std::string& text, int64_t low, int64_t high, int32_t& result)
{
    for (int32_t code = RESULT_OK; code <= RESULT_ILLEGAL_PARAMETER; ++code) {
        // A word outside the range is not accepted here and then fails as a number too: "ok" is
        // refused where low is RESULT_BUSY.
        if (text == resultWords[code] && code >= low && code <= high) {
            result = code;
            return true;
        }
    }
    int64_t number = 0;
    if (!ParseNumber(text, low, high, number))
        return false;
    result = static_cast<int32_t>(number);
    return true;
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator))
        parts.push_back(part);
    // getline gives no part after a final separator, so the empty one is added here: "a,b," has
    // three parts. A switch spec that ends with the comma after its MAC is thus told about its
    // empty serial number.
    if (!text.empty() && text.back() == separator)
        parts.emplace_back();
    return parts;
}

// Takes the short form in either case, or the name SimModelName gives in its exact spelling; model
// is left alone when neither fits.
bool ParseModel(const std::string& text, int32_t& model)
{
    if (text == "8G" || text == "8g" || text == SimModelName(SIM_MODEL_8G)) {
        model = SIM_MODEL_8G;
        return true;
    }
    if (text == "24G" || text == "24g" || text == SimModelName(SIM_MODEL_24G)) {
        model = SIM_MODEL_24G;
        return true;
    }
    return false;
}

// The argument after an option, or a reason why there is none.
bool TakeValue(const std::vector<std::string>& arguments, size_t& i, std::string& value,
               std::string& error)
{
    if (i + 1 >= arguments.size()) {
        error = arguments[i] + " needs a value";
        return false;
    }
    // Moves i onto the value so that the caller's loop does not read it as an option. Whatever
    // follows is taken, even a word that starts with dashes.
    value = arguments[++i];
    return true;
}

}  // namespace

const char* SimUsageText()
{
    // The ranges, words and spellings in this text repeat what the parsers below accept, so a
    // change to one side has to be carried to the other.
    return "Usage: qvr-switch-sim --interface NAME --switch SPEC [--switch SPEC ...] [options]\n"
           "\n"
           "Simulated QVR4300 switches answering the tool on one Ethernet interface\n"
           "(AF_PACKET raw socket, needs CAP_NET_RAW). Runs until SIGINT or SIGTERM.\n"
           "Use it on a veth end or a lab segment only, never on a production network.\n"
           "\n"
           "  --interface NAME      the interface the switches hang on\n"
           "  --switch SPEC         one switch: MODEL,MAC,SERIAL[,parent=MAC:PORT][,uplink=PORT]\n"
           "                        [,firmware=TEXT]; MODEL is 8G or 24G; without parent the\n"
           "                        switch hangs directly below the PC; parent=MAC:PORT hangs it\n"
           "                        below an earlier switch on that port of the parent (from 1);\n"
           "                        uplink is the switch's own port facing up (default 1)\n"
           "                        e.g. --switch 8G,02:00:00:00:00:01,SN0001\n"
           "                             --switch "
           "24G,02:00:00:00:00:02,SN0002,parent=02:00:00:00:00:01:3\n"
           "Fault knobs, for every switch:\n"
           "  --drop PERCENT        lose this share of the answers (0 to 100)\n"
           "  --delay MS            send every answer this much later\n"
           "  --check-busy N        answer the next N configuration checks busy\n"
           "  --sync-pending N      answer the next N synchronisations pending\n"
           "  --prepare-pending N   answer the next N firmware preparations pending\n"
           "  --reject F[@I]=R      answer function F (name or 0xID; only first index I when\n"
           "                        given) with result R (1 to 8 or its word, e.g.\n"
           "                        illegal-parameter); may be repeated\n"
           "  --silent              answer nothing until 'silent MAC off'\n"
           "  --prepare-result R    then answer a preparation with result R (word or number)\n"
           "  --record-fault B=R    answer firmware record B with result R (pending: kept,\n"
           "                        written later; any other: the update ends); B=silent\n"
           "                        leaves record B unanswered\n"
           "  --abort-result R      answer a firmware abort with R (not ok: nothing changes)\n"
           "  --restart-silence MS  after a restart (also after a firmware image) answer\n"
           "                        nothing for MS milliseconds\n"
           "  --seed N              seed of the drop knob's random source (default 1)\n"
           "  --help                this text\n"
           "\n"
           "Commands on standard input ('help' lists them): linkup, linkdown, fan, loop,\n"
           "station, silent, drop, delay, check-busy, sync-pending, reject, clear-rejects,\n"
           "factory-reset, checksum, get, log, firmware, prepare-pending, record-fault,\n"
           "abort-result.\n";
}

int ParseSimSwitchSpec(const std::string& spec, SIMSWITCHCONFIG& config, std::string& error)
{
    const std::vector<std::string> parts = Split(spec, ',');
    if (parts.size() < 3) {
        error = "switch '" + spec + "': needs MODEL,MAC,SERIAL";
        return 0;
    }
    // Filled piece by piece and copied to config only at the end; optional items that are absent
    // keep the defaults of SIMSWITCHCONFIG.
    SIMSWITCHCONFIG parsed;
    // The model has to be read first because the uplink check below takes its port count from it.
    if (!ParseModel(parts[0], parsed.model)) {
        error = "switch '" + spec + "': model '" + parts[0] + "' is neither 8G nor 24G";
        return 0;
    }
    if (!ParseSimMac(parts[1], parsed.mac)) {
        error = "switch '" + spec + "': '" + parts[1] + "' is no MAC address";
        return 0;
    }
    if (parts[2].empty() || parts[2].size() > 64) {
        error = "switch '" + spec + "': the serial number must have 1 to 64 characters";
        return 0;
    }
    parsed.serialNumber = parts[2];
    for (size_t i = 3; i < parts.size(); ++i) {
        const std::string& item = parts[i];
        const size_t equals = item.find('=');
        // Split at the first equals sign, so a firmware text may contain further ones, though no
        // comma. Without an equals sign the key is the whole item and the value is empty.
        const std::string key = item.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : item.substr(equals + 1);
        int64_t number = 0;
        if (key == "parent") {
            // The last colon parts the port from the MAC, which has colons of its own: in a value
            // ending in :01:3 the port is 3 and the MAC ends in :01. The parent is not looked up
            // here, so its port is held only to 1 to 24.
            const size_t colon = value.rfind(':');
            if (colon == std::string::npos ||
                !ParseSimMac(value.substr(0, colon), parsed.parentMac) ||
                !ParseNumber(value.substr(colon + 1), 1, 24, number)) {
                error = "switch '" + spec + "': parent must be MAC:PORT";
                return 0;
            }
            parsed.parentPort = static_cast<int32_t>(number);
        } else if (key == "uplink") {
            if (!ParseNumber(value, 1, SimModelPortCount(parsed.model), number)) {
                error = "switch '" + spec + "': uplink must be a port of the model";
                return 0;
            }
            parsed.uplinkPort = static_cast<int32_t>(number);
        } else if (key == "firmware" && !value.empty() && value.size() <= 64) {
            parsed.firmwareRevision = value;
        } else {
            error = "switch '" + spec + "': unknown item '" + item + "'";
            return 0;
        }
    }
    config = parsed;
    return 1;
}

int ParseSimReject(const std::string& text, SIMREJECT& reject, std::string& error)
{
    const size_t equals = text.find('=');
    if (equals == std::string::npos) {
        error = "reject '" + text + "': needs FUNCTION=RESULT";
        return 0;
    }
    std::string function = text.substr(0, equals);
    const std::string result = text.substr(equals + 1);
    SIMREJECT parsed;
    int64_t number = 0;
    // The index is cut off first so that the lookup below sees the function alone. "0x0201@3=busy"
    // leaves function "0x0201", index1 3 and result RESULT_BUSY. Without an @ index1 keeps its
    // default.
    const size_t at = function.find('@');
    if (at != std::string::npos) {
        if (!ParseNumber(function.substr(at + 1), 1, 0xFFFF, number)) {
            error = "reject '" + text + "': bad index";
            return 0;
        }
        parsed.index1 = static_cast<int32_t>(number);
        function.resize(at);
    }
    // A name is tried before a number. The leading 0 lets 0x IDs through, and the bounds keep the
    // ID within the 16 bits it is stored in; an ID of 0 is refused.
    if (const FUNCTIONINFO* info = FindFunctionByName(function)) {
        parsed.functionId = info->functionId;
    } else if (function.size() > 2 && function[0] == '0' &&
               ParseNumber(function, 1, 0xFFFF, number)) {
        parsed.functionId = static_cast<uint16_t>(number);
    } else {
        error = "reject '" + text + "': unknown function '" + function + "'";
        return 0;
    }
    // RESULT_OK lies below the range, so a reject cannot be set to answer ok.
    if (!ParseResult(result, RESULT_BUSY, RESULT_ILLEGAL_PARAMETER, parsed.result)) {
        error = "reject '" + text + "': result must be 1 to 8 or its word";
        return 0;
    }
    reject = parsed;
    return 1;
}

int ParseSimRecordFault(const std::string& text, SIMKNOBS& knobs, std::string& error)
{
    const size_t equals = text.find('=');
    int64_t block = 0;
    if (equals == std::string::npos || !ParseNumber(text.substr(0, equals), 0, 0x7FFFFFFF, block)) {
        error = "record fault '" + text + "': needs RECORD=RESULT or RECORD=silent";
        return 0;
    }
    const std::string what = text.substr(equals + 1);
    // Stays as the stored result for silent, so "3=silent" and "3=pending" differ in the
    // recordFaultSilent flag alone.
    int32_t result = RESULT_PENDING;
    const bool silent = what == "silent";
    if (!silent && !ParseResult(what, RESULT_BUSY, 0x7FFFFFFF, result)) {
        error = "record fault '" + text + "': result must be 1 or more, its word, or silent";
        return 0;
    }
    // Written together once the checks have passed, straight into the caller's knobs; the other
    // knobs are not touched.
    knobs.recordFaultBlock = static_cast<int32_t>(block);
    knobs.recordFaultResult = result;
    knobs.recordFaultSilent = silent;
    return 1;
}

int ParseSimCommandLine(const std::vector<std::string>& arguments, SIMOPTIONS& options,
                        std::string& error)
{
    SIMOPTIONS parsed;
    for (size_t i = 0; i < arguments.size(); ++i) {
        // Stays bound to the option's own element when TakeValue moves i on, so the comparisons
        // and messages below still see the option.
        const std::string& option = arguments[i];
        std::string value;
        int64_t number = 0;
        // Options without a value are handled before TakeValue, which would otherwise swallow the
        // next argument.
        if (option == "--help" || option == "-h") {
            parsed.help = true;
            continue;
        }
        if (option == "--silent") {
            parsed.knobs.silent = true;
            continue;
        }
        if (!TakeValue(arguments, i, value, error))
            return 0;
        if (option == "--interface") {
            parsed.interfaceName = value;
        } else if (option == "--switch") {
            SIMSWITCHCONFIG config;
            if (!ParseSimSwitchSpec(value, config, error))
                return 0;
            // Switches and rejects add up in the order given; a repeat of another option with a
            // value overwrites the earlier one.
            parsed.switches.push_back(config);
        } else if (option == "--reject") {
            SIMREJECT reject;
            if (!ParseSimReject(value, reject, error))
                return 0;
            parsed.knobs.rejects.push_back(reject);
        } else if (option == "--drop" && ParseNumber(value, 0, 100, number)) {
            parsed.knobs.dropPercent = static_cast<int32_t>(number);
        } else if (option == "--delay" && ParseNumber(value, 0, 600000, number)) {
            parsed.knobs.delayMs = static_cast<uint32_t>(number);
        } else if (option == "--check-busy" && ParseNumber(value, 0, 1000000, number)) {
            parsed.knobs.checkBusyCount = static_cast<int32_t>(number);
        } else if (option == "--sync-pending" && ParseNumber(value, 0, 1000000, number)) {
            parsed.knobs.syncPendingCount = static_cast<int32_t>(number);
        } else if (option == "--prepare-pending" && ParseNumber(value, 0, 1000000, number)) {
            // The bodies of this branch and the next are empty because ParseResult, as part of the
            // condition, has already stored the result in the knob.
            parsed.knobs.prepPendingCount = static_cast<int32_t>(number);
        } else if (option == "--prepare-result" &&
                   ParseResult(value, RESULT_OK, 0x7FFFFFFF, parsed.knobs.prepareResult)) {
        } else if (option == "--abort-result" &&
                   ParseResult(value, RESULT_OK, 0x7FFFFFFF, parsed.knobs.abortResult)) {
        } else if (option == "--record-fault") {
            if (!ParseSimRecordFault(value, parsed.knobs, error))
                return 0;
        } else if (option == "--restart-silence" && ParseNumber(value, 0, 600000, number)) {
            parsed.knobs.restartSilenceMs = static_cast<uint32_t>(number);
        } else if (option == "--seed" && ParseNumber(value, 0, 0xFFFFFFFF, number)) {
            parsed.seed = static_cast<uint32_t>(number);
        } else {
            error = "bad option or value: " + option + " " + value;
            return 0;
        }
    }
    // A request for help needs no interface or switch and still returns 1, with the help flag set
    // in options. An error in another argument has returned 0 before this point.
    if (!parsed.help && (parsed.interfaceName.empty() || parsed.switches.empty())) {
        error = "--interface and at least one --switch are needed (see --help)";
        return 0;
    }
    options = parsed;
    return 1;
}

int RunSimCommand(CSimulator& simulator, const std::string& line, std::string& reply)
{
    std::istringstream stream(line);
    std::vector<std::string> words;
    // Splits at runs of white space, so blanks around or between the words do not matter.
    for (std::string word; stream >> word;)
        words.push_back(word);
    reply.clear();
    // A blank line is no error: it returns 1 with an empty reply.
    if (words.empty())
        return 1;
    const std::string& command = words[0];
    if (command == "help") {
        reply =
            "linkup MAC PORT SPEED | linkdown MAC PORT | fan MAC | loop MAC PORT |\n"
            "station MAC PORT STATION-MAC | silent MAC on|off | drop MAC PERCENT |\n"
            "delay MAC MS | check-busy MAC N | sync-pending MAC N | reject MAC F[@I]=R |\n"
            "clear-rejects MAC | factory-reset MAC | checksum MAC |\n"
            "get MAC FUNCTION [INDEX1 [INDEX2]] | log MAC | firmware MAC |\n"
            "prepare-pending MAC N | record-fault MAC B=R|B=silent|off | abort-result MAC R";
        return 1;
    }
    SIMMAC mac{};
    // Commands other than help name their switch in word 1, so the MAC is read once here and a
    // command's own arguments start at word 2.
    if (words.size() < 2 || !ParseSimMac(words[1], mac)) {
        reply = "'" + command + "' needs a switch MAC (try help)";
        return 0;
    }
    // Tests that the word exists before reading it. The branches below use it in their conditions,
    // so a missing or out-of-range number ends in the bad-command reply: "drop MAC 101" matches no
    // branch.
    auto number = [&](size_t at, int64_t low, int64_t high, int64_t& value) {
        return at < words.size() && ParseNumber(words[at], low, high, value);
    };
    int64_t a = 0;
    int64_t b = 0;
    int done = 0;
    if (command == "linkup" && number(2, 1, 24, a) && number(3, 2, 6, b)) {
        done = simulator.FireLinkUp(mac, static_cast<int32_t>(a), static_cast<int32_t>(b));
    } else if (command == "linkdown" && number(2, 1, 24, a)) {
        done = simulator.FireLinkDown(mac, static_cast<int32_t>(a));
    } else if (command == "fan") {
        done = simulator.FireFanAlarm(mac);
    } else if (command == "loop" && number(2, 1, 24, a)) {
        done = simulator.FireLoopDetected(mac, static_cast<int32_t>(a));
    } else if (command == "station" && number(2, 1, 24, a) && words.size() > 3) {
        SIMMAC station{};
        // SetStation is called only when the station's MAC could be read; otherwise done is 0 and
        // the general reply at the end applies.
        done = ParseSimMac(words[3], station) &&
               simulator.SetStation(mac, static_cast<int32_t>(a), station);
    } else if (command == "silent" && words.size() > 2 && (words[2] == "on" || words[2] == "off")) {
        done = simulator.SetSilent(mac, words[2] == "on");
    } else if (command == "drop" && number(2, 0, 100, a)) {
        done = simulator.SetDropPercent(mac, static_cast<int32_t>(a));
    } else if (command == "delay" && number(2, 0, 600000, a)) {
        done = simulator.SetDelay(mac, static_cast<uint32_t>(a));
    } else if (command == "check-busy" && number(2, 0, 1000000, a)) {
        done = simulator.SetCheckBusy(mac, static_cast<int32_t>(a));
    } else if (command == "sync-pending" && number(2, 0, 1000000, a)) {
        done = simulator.SetSyncPending(mac, static_cast<int32_t>(a));
    } else if (command == "prepare-pending" && number(2, 0, 1000000, a)) {
        done = simulator.ChangeKnobs(
            mac, [&](SIMKNOBS& knobs) { knobs.prepPendingCount = static_cast<int32_t>(a); });
    } else if (command == "record-fault" && words.size() > 2) {
        // For "off" the parser is skipped and the defaults of a fresh SIMKNOBS are copied. Just
        // the three record-fault fields go over, so the switch's other knobs keep their values.
        SIMKNOBS parsed;
        if (words[2] != "off" && !ParseSimRecordFault(words[2], parsed, reply))
            return 0;
        done = simulator.ChangeKnobs(mac, [&](SIMKNOBS& knobs) {
            knobs.recordFaultBlock = parsed.recordFaultBlock;
            knobs.recordFaultResult = parsed.recordFaultResult;
            knobs.recordFaultSilent = parsed.recordFaultSilent;
        });
    } else if (command == "abort-result" && words.size() > 2) {
        int32_t result = 0;
        if (!ParseResult(words[2], RESULT_OK, 0x7FFFFFFF, result)) {
            reply = "abort-result needs a result (word or number)";
            return 0;
        }
        done = simulator.ChangeKnobs(mac, [&](SIMKNOBS& knobs) { knobs.abortResult = result; });
    } else if (command == "reject" && words.size() > 2) {
        SIMREJECT reject;
        if (!ParseSimReject(words[2], reject, reply))
            return 0;
        done = simulator.RejectFunction(mac, reject);
    } else if (command == "clear-rejects") {
        done = simulator.ClearRejects(mac);
    } else if (command == "factory-reset") {
        done = simulator.FactoryReset(mac);
    } else if (command == "checksum") {
        int32_t checksum = 0;
        done = simulator.GetChecksum(mac, checksum);
        char text[16];
        // The cast prints a negative checksum as its eight hex digits, -1 as 0xFFFFFFFF; with the
        // 0x and the terminator that takes 11 of the 16 characters.
        std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(checksum));
        reply = text;
    } else if (command == "get" && words.size() > 2) {
        const FUNCTIONINFO* info = FindFunctionByName(words[2]);
        a = b = 0;
        // An index left out is asked as 0, but one that is given must be a number in range. A bad
        // index or an unknown name leaves done 0 and reply empty, which brings the general message
        // below.
        if (info && (words.size() <= 3 || number(3, 0, 65535, a)) &&
            (words.size() <= 4 || number(4, 0, 65535, b))) {
            int64_t value = 0;
            std::string name;
            // The system name is text and does not fit the integer that GetValue fills, so it has
            // its own call.
            if (info->functionId == 0x0106) {
                done = simulator.GetSystemName(mac, name);
                reply = name;
            } else {
                done = simulator.GetValue(mac, info->functionId, static_cast<int32_t>(a),
                                          static_cast<int32_t>(b), value);
                reply = std::to_string(value);
            }
        }
    } else if (command == "firmware") {
        // The firmware session's log, ending with the latest image's length
        // and digest.
        if (const std::optional<CSimSwitch> state = simulator.Snapshot(mac)) {
            std::ostringstream text;
            for (const std::string& event : state->firmwareLog)
                text << event << '\n';
            // Until a first image has been counted, a dash stands in place of the digest.
            text << "images " << state->firmwareUpdates << ", last "
                 << state->lastFirmwareImage.size() << " octets, sha256 "
                 << (state->firmwareUpdates ? state->lastFirmwareDigest : "-");
            reply = text.str();
            done = 1;
        }
    } else if (command == "log") {
        const std::vector<SIMREQUESTLOG> log = simulator.GetRequestLog(mac);
        std::ostringstream text;
        for (const SIMREQUESTLOG& entry : log) {
            text << "seq " << entry.sequenceId << " kind " << entry.kind;
            // The function fields are printed for function requests alone; an operation or
            // function that the lookups do not know prints as a question mark.
            if (entry.kind == MSG_FUNCTION_REQUEST) {
                const FUNCTIONINFO* info = FindFunctionById(entry.functionId);
                const char* op = GetOperationText(entry.operation);
                text << ' ' << (op ? op : "?") << ' ' << (info ? info->name : "?") << " index "
                     << entry.index1 << ' ' << entry.index2 << " value " << entry.value;
            }
            text << " answered " << entry.answeredResult << '\n';
        }
        reply = text.str();
        done = 1;
    } else {
        reply = "bad command: " + line + " (try help)";
        return 0;
    }
    // A reply that a branch has filled in is kept; this text serves the cases that ended with 0
    // and gave no reason.
    if (!done && reply.empty())
        reply = "no such switch, port or setting";
    return done;
}
