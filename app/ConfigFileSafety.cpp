// Keeping the configuration file safe at start and telling the user what
// happened to its saves: a file that is there but cannot be read is held
// (never written over in this run), the temporary files of killed saves are
// cleared, and a failed save that no page shows is told once per cause, in a
// box on the user-interface thread and in the error log.

#include "app/App.h"
#include "platform/AtomicFile.h"
#include "platform/DataFolder.h"
#include "platform/PostMessage.h"
#include "platform/StringTable.h"
#include "platform/UserMessages.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr int32_t kCommonDataText = 2560;  // "Common data"
constexpr int32_t kUnreadableText = 2581;  // "The configuration file %s cannot be read: %s. ..."
constexpr int32_t kNoSpaceText = 2582;
constexpr int32_t kPermissionText = 2583;
constexpr int32_t kReadOnlyText = 2584;
constexpr int32_t kInputOutputText = 2585;
constexpr int32_t kFolderText = 2586;
constexpr int32_t kFifoText = 2587;
constexpr int32_t kDeviceText = 2588;
constexpr int32_t kNotRegularText = 2589;
constexpr int32_t kLinkToNothingText = 2590;
constexpr int32_t kLinkToFolderText = 2591;
constexpr int32_t kLinkToFifoText = 2592;
constexpr int32_t kLinkToDeviceText = 2593;
constexpr int32_t kLinkToOtherText = 2594;
constexpr int32_t kSystemErrorText = 2595;  // "system error %s"

}  // namespace

std::string CNorvelApp::DescribeFileFault(const platform::FILEFAULT& fault) const
{
    using platform::FileKind;
    switch (fault.kind) {
    case FileKind::Folder:
        return LoadLocalizedString(fault.viaLink ? kLinkToFolderText : kFolderText);
    case FileKind::Fifo:
        return LoadLocalizedString(fault.viaLink ? kLinkToFifoText : kFifoText);
    case FileKind::Device:
        return LoadLocalizedString(fault.viaLink ? kLinkToDeviceText : kDeviceText);
    case FileKind::Other:
        return LoadLocalizedString(fault.viaLink ? kLinkToOtherText : kNotRegularText);
    case FileKind::LinkToNothing:
        return LoadLocalizedString(kLinkToNothingText);
    case FileKind::Missing:
    case FileKind::Regular:
    case FileKind::Unknown:
        break;
    }
    switch (fault.systemError) {
    case ENOSPC:
    case EDQUOT:
        return LoadLocalizedString(kNoSpaceText);
    case EACCES:
    case EPERM:
        return LoadLocalizedString(kPermissionText);
    case EROFS:
        return LoadLocalizedString(kReadOnlyText);
    case EIO:
        return LoadLocalizedString(kInputOutputText);
    default:
        break;
    }
    // The system's own text (in English), with its number.
    return FormatText(
        LoadLocalizedString(kSystemErrorText),
        {std::to_string(fault.systemError) + ", " + std::strerror(fault.systemError)});
}

void CNorvelApp::TellConfigFileProblem(const std::string& text, const std::string& cause)
{
    if (!configSaveNotice.TellOnce(cause))
        return;
    // The log may sit on the same full disk: the box is what tells.
    WriteErrorLog(LoadLocalizedString(kCommonDataText), GetConfigFilePath(), text);
    configSaveNotice.Queue(text);
    platform::PostMessage(messageTarget.load(), UM_CONFIG_FILE_PROBLEM);
}

void CNorvelApp::OnConfigFileProblem()
{
    for (const std::string& text : configSaveNotice.TakeQueued())
        ShowMessageBox(text, LoadStringById(STRING_ID_APP_TITLE), BoxButtons::Ok, BoxIcon::Error);
}

void CNorvelApp::OpenConfigFileAtStart()
{
    const std::string path = GetConfigFilePath();
    {
        // No save of this process runs yet: every temporary file of its
        // own number is a killed run's.
        platform::Lock lock(configLock);
        platform::RemoveStaleTemporaries(path, STALE_TEMPORARY_SECONDS);
        platform::RemoveStaleTemporaries(CConfigBackup::BackupPathOf(path),
                                         STALE_TEMPORARY_SECONDS);
    }
    platform::FILEFAULT fault;
    if (LoadConfigFile(&fault) == 1) {
        // The file always holds the writer's form.
        SaveConfigFileInBackground();
        return;
    }
    lastError.Set(ERR_NONE);
    if (fault.kind == platform::FileKind::Missing)
        return;  // the first start: the defaults, and no file until a save

    // There, but not readable: its settings are not in memory, so a save
    // would lose them. It stays as it is; the user decides.
    // The refused saves have the same cause: nothing more is told of them.
    const std::string reason = DescribeFileFault(fault);
    {
        platform::Lock lock(configLock);
        configFileHeld = reason;
    }
    TellConfigFileProblem(FormatText(LoadLocalizedString(kUnreadableText), {path, reason}),
                          ConfigFileProblemCause(path, reason));
}
