// Writes the fuzz targets' seed corpus into the folder given: decoder/ gets
// every sample frame of the codec tests (whole and cut to its message
// length), config/ the files the configuration tests write from their rich
// records, in both languages and line-end styles, and a block with control
// characters in its identity texts.
// Usage: fuzz_seeds <folder>

#include "ConfigTestSupport.h"
#include "tests/protocol/CodecTestSupport.h"

#include "app/App.h"
#include "platform/AtomicFile.h"
#include "platform/DataFolder.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

bool WriteSeed(const std::string& path, std::string_view bytes)
{
    if (platform::ReplaceFileContent(path, bytes))
        return true;
    std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
    return false;
}

bool DecoderSeeds(const std::string& folder)
{
    int n = 0;
    for (const SAMPLE& sample : AllSamples()) {
        const Bytes wire = EncodeOrFail(sample.packet);
        if (wire.size() < 4)
            return false;
        const size_t message = 4 + static_cast<size_t>(wire[2] << 8 | wire[3]);
        const std::string whole(wire.begin(), wire.end());
        if (!WriteSeed(folder + "/" + sample.name, whole) ||
            !WriteSeed(folder + "/" + sample.name + "-cut", whole.substr(0, message)))
            return false;
        n += 2;
    }
    std::printf("fuzz_seeds: %d frames\n", n);
    return true;
}

bool ConfigSeeds(const std::string& folder)
{
    const int32_t savedLanguage = theApp.language;
    int n = 0;
    for (const int32_t language : {0, 1}) {
        theApp.language = language;
        theApp.configData.Reset();
        theApp.AddOrRenameVlan(100, "servers", nullptr);
        theApp.AddOrRenameVlan(4094, "mgmt", nullptr);
        theApp.logSendSeen = 1;
        theApp.logClearSeen = 1;
        theApp.configData.watchInterval = 10;
        theApp.configData.watchDownCount = 2;
        SWITCHDATA* small = MakeRecord("QVR4300-8G", "SN-8", kMacB,
                                       language ? "版 1.02 build 7" : "1.02 build 7  rc ");
        FillRich(*small);
        SWITCHDATA* big = MakeRecord("QVR4300-24G", "SN-24", kMacA, " 3.1");
        FillRich(*big);
        theApp.configData.AddSwitch(small);
        theApp.configData.AddSwitch(big);
        const std::string name = folder + "/rich-" + std::to_string(language);
        if (!theApp.WriteConfigFile(theApp.configData, name + "-crlf.txt"))
            return false;
        std::string text;
        platform::ReadFileContent(name + "-crlf.txt", text);
        std::string lf, cr;
        for (char c : text) {
            if (c != '\r')
                lf += c;
            if (c != '\n')
                cr += c;
        }
        if (!WriteSeed(name + "-lf.txt", lf) || !WriteSeed(name + "-cr.txt", cr))
            return false;
        n += 3;
    }
    // A block as a switch's identity may leave it: control characters in
    // its texts, no system name (the default one is derived from them).
    const std::string controls =
        CrLf({"switch select 00:11:22:33:44:55",
              "#switch control function get firmware-revision 1.0\tbeta\x7f",
              "#switch control function get serial-number SN\x1b[31m\x07",
              "#switch control function get model-name QVR4300-24G"});
    if (!WriteSeed(folder + "/controls.txt", controls))
        return false;
    ++n;
    theApp.configData.Reset();
    theApp.language = savedLanguage;
    std::printf("fuzz_seeds: %d configuration files\n", n);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    // The writer needs a data folder of its own for nothing it keeps.
    ::setenv("QVR_DATA_DIR", (folder + "/.data").c_str(), 1);
    if (!platform::MakeFolderPath(folder + "/decoder/") ||
        !platform::MakeFolderPath(folder + "/config/"))
        return 1;
    return DecoderSeeds(folder + "/decoder") && ConfigSeeds(folder + "/config") ? 0 : 1;
}
