// Line ends, the field cut and the repeat table of the error log.

#include "app/ErrorLogBounds.h"

#include <algorithm>

namespace {

// A UTF-8 continuation octet (10xxxxxx) never starts a character.
bool StartsCharacter(char octet)
{
    // For "é" (0xC3 0xA9) the first octet masks to 0xC0 and counts as a start; the second masks to
    // 0x80 and does not.
    return (static_cast<unsigned char>(octet) & 0xC0) != 0x80;
}

}  // namespace

std::string WithCrLfLineEnds(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            // The LF of a CR LF pair is skipped so that the pair gives one line end: "a\r\n\rb"
            // becomes "a\r\n\r\nb".
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += "\r\n";
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::size_t CountCharacters(std::string_view text)
{
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), StartsCharacter));
}

std::string FirstCharacters(std::string_view text, std::size_t count)
{
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!StartsCharacter(text[i]))
            continue;
        // Tested at the start of the next character, so the trailing octets of the last one kept
        // stay with it: "éa" with count 1 is cut at i = 2.
        if (seen == count)
            return std::string(text.substr(0, i));
        ++seen;
    }
    return std::string(text);
}

std::vector<CErrorLogRepeats::WRITE> CErrorLogRepeats::Submit(const std::string& path,
                                                              const ERRORLOGENTRY& entry,
                                                              std::time_t now)
{
    // Counts not yet written for the old path are dropped here; a caller that wants them calls
    // TakeNotes before the path changes.
    if (path != logPath) {
        Clear();
        logPath = path;
    }
    std::vector<WRITE> out;
    const auto found = std::find_if(slots.begin(), slots.end(),
                                    [&](const SLOT& slot) { return slot.entry == entry; });
    if (found != slots.end()) {
        // The slot is copied because erase invalidates found; pushing it back at the end keeps
        // slots ordered by last sighting.
        SLOT slot = *found;
        slots.erase(found);
        ++slot.repeats;
        slot.lastSeen = now;
        // An entry written at 0 and repeated at 1800 and 3600 is silent the first time, then gives
        // a note with repeats 2.
        if (now - slot.lastWritten >= kNoteIntervalSeconds) {
            out.push_back(WRITE{slot.entry, slot.repeats, now});
            slot.repeats = 0;
            slot.lastWritten = now;
        }
        slots.push_back(std::move(slot));
        return out;
    }
    if (slots.size() >= kRecentEntries) {
        const SLOT& oldest = slots.front();
        // The note must be built before the erase, since oldest refers into slots.
        if (oldest.repeats > 0)
            out.push_back(WRITE{oldest.entry, oldest.repeats, oldest.lastSeen});
        slots.erase(slots.begin());
    }
    slots.push_back(SLOT{entry, 0, now, now});
    out.push_back(WRITE{entry, 0, now});
    return out;
}

std::vector<CErrorLogRepeats::WRITE> CErrorLogRepeats::TakeNotes()
{
    std::vector<WRITE> out;
    for (SLOT& slot : slots) {
        if (slot.repeats == 0)
            continue;
        out.push_back(WRITE{slot.entry, slot.repeats, slot.lastSeen});
        slot.repeats = 0;
        // No current time is passed in, so the next interval runs from the last sighting.
        slot.lastWritten = slot.lastSeen;
    }
    return out;
}

void CErrorLogRepeats::Clear()
{
    slots.clear();
    logPath.clear();
}
