// The configuration reader on any file: read, write, read again, write
// again, in one of the two user-interface languages (by the input's length,
// so that mutations try both). The two written files must be
// equal (what the writer writes, the reader takes whole) and the second read
// must add nothing to the error log. The data folder is a private one below
// /dev/shm (or /tmp), so the saves cost no disk flushes.

#include "fuzz/FuzzCheck.h"

#include "app/App.h"
#include "platform/AtomicFile.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string dataFolder;

std::string ReadAll(const std::string& path)
{
    std::string content;
    platform::ReadFileContent(path, content);
    return content;
}

void ResetApplication(int32_t language)
{
    theApp.language = language;
    theApp.configData.Reset();
    theApp.logSendSeen = 0;
    theApp.logReceiveSeen = 0;
    theApp.logClearSeen = 0;
    theApp.network.sendLogEnabled = 0;
    theApp.network.receiveLogEnabled = 0;
}

void RoundTrip(const std::string& input, int32_t language)
{
    ResetApplication(language);
    const std::string path = CNorvelApp::GetConfigFilePath();
    const std::string log = CNorvelApp::GetErrorLogPath();
    FUZZ_CHECK(platform::ReplaceFileContent(path, input), "cannot write %s", path.c_str());
    FUZZ_CHECK(theApp.LoadConfigFile() == 1, "first read failed");
    FUZZ_CHECK(theApp.SaveConfigFile() == 1, "first write failed");
    const std::string first = ReadAll(path);

    ::unlink(log.c_str());
    FUZZ_CHECK(theApp.LoadConfigFile() == 1, "second read failed");
    FUZZ_CHECK(::access(log.c_str(), F_OK) != 0, "language %d: the second read logged:\n%s",
               language, ReadAll(log).c_str());
    FUZZ_CHECK(theApp.SaveConfigFile() == 1, "second write failed");
    FUZZ_CHECK(::access(log.c_str(), F_OK) != 0, "language %d: the second write logged:\n%s",
               language, ReadAll(log).c_str());
    const std::string second = ReadAll(path);
    FUZZ_CHECK(first == second, "language %d: the second write differs.\nfirst:\n%s\nsecond:\n%s",
               language, first.c_str(), second.c_str());
    ::unlink(log.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/qvr-fuzz-config-XXXXXX";
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr, "no temporary folder in %s", base);
    dataFolder = pattern;
    ::setenv("QVR_DATA_DIR", dataFolder.c_str(), 1);
    std::atexit([] {
        for (const char* name : {"config_qvr.txt", "config_qvr.txt.bak", "error_log.txt"})
            ::unlink((dataFolder + "/" + name).c_str());
        ::rmdir(dataFolder.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    RoundTrip(input, static_cast<int32_t>(size & 1));
    return 0;
}
