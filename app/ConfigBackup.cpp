/*
 * Uses content fingerprints to tell the program's own output from other content with refused
 * lines, and copies the latter aside before it is overwritten. The writer has to call
 * KeepBeforeRewrite before it replaces the file and NoteWritten after, since the copy is taken
 * from disk. Both containers are keyed by the path text, so the calls must spell a path alike.
 */
#include "app/ConfigBackup.h"

#include "app/App.h"
#include "platform/AtomicFile.h"
#include "platform/StringTable.h"

#include <functional>

namespace {

constexpr int32_t kCommonDataText = 2560;  // "Common data"
constexpr int32_t kKeptText = 2575;        // "... the file as it was is kept in %s."

uint64_t Fingerprint(std::string_view content)
{
    // The hash value is only fit for comparison within one run of the program, which suffices
    // because the map lives in memory.
    return std::hash<std::string_view>{}(content) ^ (static_cast<uint64_t>(content.size()) << 1);
}

}  // namespace

void CConfigBackup::NoteRead(const std::string& path, std::string_view content,
                             int32_t rejectedLines)
{
    if (rejectedLines <= 0)
        return;
    const auto last = written.find(path);
    if (last != written.end() && last->second == Fingerprint(content))
        return;
    marked.insert(path);
}

void CConfigBackup::NoteWritten(const std::string& path, std::string_view content)
{
    written[path] = Fingerprint(content);
}

int32_t CConfigBackup::KeepBeforeRewrite(CNorvelApp& app, const std::string& path,
                                         platform::FILEFAULT* fault)
{
    if (marked.count(path) == 0)
        return 1;
    std::string content;
    // A file that is gone holds nothing to keep.
    if (platform::ReadFileContent(path, content)) {
        const std::string backup = BackupPathOf(path);
        if (!platform::ReplaceFileContent(backup, content, fault))
            return 0;
        app.WriteErrorLog(app.LoadLocalizedString(kCommonDataText), path,
                          FormatText(app.LoadLocalizedString(kKeptText), {backup}));
    }
    marked.erase(path);
    return 1;
}
