#pragma once
// What keeps the error log readable and bounded: every line break written as
// CR LF, the text of one field cut after a few hundred characters, and a
// table of the recent entries so that an entry that keeps coming back (a
// switch refusing the same setting at every monitoring cycle) is written once
// and then only counted. The file's size limit is the writer's (AppErrors.cpp).

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// Largest error log; an entry that would pass it first renames the log to
// its old generation (the log's name followed by the suffix), one kept.
inline constexpr std::int64_t kErrorLogSizeLimit = 1024 * 1024;
inline constexpr const char* kErrorLogOldSuffix = ".1";
// Characters of one field of an entry (the quoted command line, for
// example) that are written; a longer field is cut there and marked.
inline constexpr std::size_t kErrorLogFieldMaxCharacters = 300;

// text with every LF, CR LF and lone CR written as CR LF.
std::string WithCrLfLineEnds(std::string_view text);

// The first count characters of a UTF-8 text (all of it when it is shorter);
// a character is never split.
std::string FirstCharacters(std::string_view text, std::size_t count);

// The number of characters of a UTF-8 text.
std::size_t CountCharacters(std::string_view text);

// One error-log entry as the callers give it (after the cut).
struct ERRORLOGENTRY {
    std::string switchText;
    std::string command;
    std::string description;
    bool operator==(const ERRORLOGENTRY&) const = default;
};

// The recent distinct entries of one error log, with how often each came
// again since it was last written. Not locked: the writer holds
// errorLogLock.
class CErrorLogRepeats {
public:
    // What is to be written for one entry: the entry itself (repeats 0) or
    // a note that it came repeats more times, the last time at when.
    struct WRITE {
        ERRORLOGENTRY entry;
        std::uint32_t repeats = 0;
        std::time_t when = 0;
    };

    // Entries kept in the table; the one seen longest ago leaves first.
    static constexpr std::size_t kRecentEntries = 16;
    // A repeated entry's count is written at most this often while it keeps
    // coming, so that the log still shows that it does.
    static constexpr std::time_t kNoteIntervalSeconds = 3600;

    // Called with every entry for the log at path, at time now; returns what
    // to write, in order: nothing for a repeat that is only counted, the
    // entry for a new one (after the note of an entry that leaves the table
    // for it), a note for a repeat whose count is due. A new path starts an
    // empty table.
    std::vector<WRITE> Submit(const std::string& path, const ERRORLOGENTRY& entry, std::time_t now);
    // The notes of every counted repeat not yet written; the counts start
    // again from 0.
    std::vector<WRITE> TakeNotes();
    // Forgets every entry and count.
    void Clear();

private:
    struct SLOT {
        ERRORLOGENTRY entry;
        std::uint32_t repeats = 0;  // since it was last written
        std::time_t lastSeen = 0;
        std::time_t lastWritten = 0;
    };
    std::string logPath;
    std::vector<SLOT> slots;  // most recently seen last
};
