// Error messages and the error log.

#include "app/App.h"
#include "app/ErrorLogBounds.h"
#include "app/VisibleText.h"
#include "platform/StringTable.h"
#include "platform/AtomicFile.h"
#include "platform/DataFolder.h"
#include "platform/Multibyte.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int32_t kErrorTextBase = 2499;        // text of code c is 2499 + c
constexpr int32_t kUnknownErrorText = 2551;     // "Unknown error code (%d)."
constexpr int32_t kLogLabelDate = 2564;         // "Execution date:"
constexpr int32_t kLogLabelSwitch = 2565;       // "Switch:"
constexpr int32_t kLogLabelCommand = 2567;      // "Executed command:"
constexpr int32_t kLogLabelDescription = 2568;  // "Error description:"
constexpr int32_t kLogRepeatNote = 2577;        // "(The same error occurred %s more times ...)"
constexpr int32_t kLogCutMark = 2578;           // " ... (cut: %s characters in all)"

// Codes whose text takes the detail as its one argument.
bool FormatsDetail(int32_t code)
{
    switch (code) {
    case ERR_OUT_OF_RANGE:
    case ERR_BAD_PORT_NUMBER:
    case ERR_BAD_COUNTER_NUMBER:
    case ERR_BAD_REGISTRATION_NUMBER:
    case ERR_ILLEGAL_SPEED:
    case ERR_DEVICE_SEARCH_FAILED:
    case ERR_DEVICE_OPEN_FAILED:
    case ERR_TRANSMIT_FAILED:
        return true;
    default:
        return false;
    }
}

std::string TwoDigits(int value)
{
    std::string text = std::to_string(value);
    return text.size() < 2 ? "0" + text : text;
}

// A description may span lines ("Data is out of range.\n(...)"): each line
// feed ends a line of the entry with CR LF; control characters inside the
// lines become their visible stand-ins.
std::string VisibleLines(std::string_view text)
{
    std::string out;
    for (size_t start = 0;;) {
        const size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? end : end - start);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        out += VisibleText(line);
        if (end == std::string_view::npos)
            return out;
        out += "\r\n";
        start = end + 1;
    }
}

// yyyy/mm/dd hh:mm:ss in local time.
std::string LogDate(std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    return std::to_string(local.tm_year + 1900) + "/" + TwoDigits(local.tm_mon + 1) + "/" +
           TwoDigits(local.tm_mday) + " " + TwoDigits(local.tm_hour) + ":" +
           TwoDigits(local.tm_min) + ":" + TwoDigits(local.tm_sec);
}

// Appends bytes to the log at path. A log that would grow beyond its limit
// first becomes the old generation (path + ".1", replacing the one before)
// and a new log is started. false when the file cannot be opened or written.
bool AppendToErrorLog(const std::string& path, const std::string& bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && status.st_size > 0 &&
        status.st_size + static_cast<off_t>(bytes.size()) > kErrorLogSizeLimit) {
        ::close(fd);
        ::rename(path.c_str(), (path + kErrorLogOldSuffix).c_str());
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            return false;
    }
    // One write call, so that an entry is never split by another writer.
    const bool written = platform::WriteAll(fd, bytes);
    ::close(fd);
    return written;
}

}  // namespace

std::string CNorvelApp::GetErrorMessage(int32_t code, const std::string& detail) const
{
    if (code < ERR_MEMORY_EXHAUSTED || code > ERR_REFLECT_THREAD_FAILED)
        return FormatText(LoadLocalizedString(kUnknownErrorText), {std::to_string(code)});
    const std::string text = LoadLocalizedString(kErrorTextBase + code);
    return FormatsDetail(code) ? FormatText(text, {detail}) : text;
}

std::string CNorvelApp::GetErrorLogPath()
{
    return platform::GetDataFolder() + "error_log.txt";
}

std::string CNorvelApp::FormatErrorLogEntries(
    const std::vector<CErrorLogRepeats::WRITE>& writes) const
{
    std::string text;
    for (const CErrorLogRepeats::WRITE& write : writes) {
        std::string description = write.entry.description;
        if (write.repeats > 0)
            description += " " + FormatText(LoadLocalizedString(kLogRepeatNote),
                                            {std::to_string(write.repeats)});
        text += LoadLocalizedString(kLogLabelDate) + " " + LogDate(write.when) + "\n" +
                LoadLocalizedString(kLogLabelSwitch) + " " + write.entry.switchText + "\n" +
                LoadLocalizedString(kLogLabelCommand) + " " + write.entry.command + "\n" +
                LoadLocalizedString(kLogLabelDescription) + " " + description + "\n\n";
    }
    // CR LF line ends, as the Windows tool writes its text files: also the
    // line breaks inside a field (a message with its detail on a line of its
    // own).
    return platform::Utf8ToMultibyte(WithCrLfLineEnds(text),
                                     platform::CodepageForLanguage(language));
}

int32_t CNorvelApp::WriteErrorLog(const std::string& switchText, const std::string& command,
                                  const std::string& description)
{
    // The folder's creation is not checked: the open decides.
    platform::MakeFolderPath(platform::GetDataFolder());
    const std::string path = GetErrorLogPath();
    // The texts may come from a switch or a file: no control character goes
    // in raw. A field of thousands of characters (a damaged configuration
    // line) is cut, saying how long it was.
    const auto field = [this](const std::string& visible) {
        const size_t characters = CountCharacters(visible);
        if (characters <= kErrorLogFieldMaxCharacters)
            return visible;
        return FirstCharacters(visible, kErrorLogFieldMaxCharacters) +
               FormatText(LoadLocalizedString(kLogCutMark), {std::to_string(characters)});
    };
    const ERRORLOGENTRY entry{field(VisibleText(switchText)), field(VisibleText(command)),
                              field(VisibleLines(description))};

    platform::Lock lock(errorLogLock);
    const std::vector<CErrorLogRepeats::WRITE> writes =
        errorLogRepeats.Submit(path, entry, std::time(nullptr));
    if (writes.empty())
        return 1;  // a repeat, counted
    if (!AppendToErrorLog(path, FormatErrorLogEntries(writes))) {
        errorLogRepeats.Clear();  // nothing was written: the next entry tries anew
        return 0;
    }
    return 1;
}

void CNorvelApp::FlushErrorLogRepeats()
{
    platform::Lock lock(errorLogLock);
    const std::vector<CErrorLogRepeats::WRITE> notes = errorLogRepeats.TakeNotes();
    if (!notes.empty())
        AppendToErrorLog(GetErrorLogPath(), FormatErrorLogEntries(notes));
}
