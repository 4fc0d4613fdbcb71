#pragma once
// Keeping a configuration file that the reader could not take whole. A read
// that refused lines marks the file; before the tool first rewrites a marked
// file, the file as it was is copied beside it ("<name>.bak", one generation)
// and the error log says so. A file whose content is what this program last
// wrote there is never marked, so the tool's own output cannot push the kept
// copy out.
// Threads: called by the reader and the writer, both under
// CNorvelApp::configLock; nothing else touches it.

#include "platform/RegularFile.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

class CNorvelApp;

class CConfigBackup {
public:
    // After a read of path whose content (the octets as read) had
    // rejectedLines lines the reader refused.
    void NoteRead(const std::string& path, std::string_view content, int32_t rejectedLines);
    // After content was written to path.
    void NoteWritten(const std::string& path, std::string_view content);
    // Before path is rewritten: when it is marked, copies it to its backup
    // path, logs that in the error log and drops the mark. 1 when the rewrite
    // may go on; 0 when the copy could not be written (the mark stays, so the
    // next save tries again).
    // With fault, why the copy could not be written.
    int32_t KeepBeforeRewrite(CNorvelApp& app, const std::string& path,
                              platform::FILEFAULT* fault = nullptr);

    static std::string BackupPathOf(const std::string& path) { return path + ".bak"; }

private:
    std::map<std::string, uint64_t> written;  // fingerprint of the content last written, per path
    std::set<std::string> marked;
};
