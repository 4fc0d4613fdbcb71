// Saves the configuration file over and over through the tool's own save
// path, for the save-kill test, which kills it at random moments. Before its
// loop it writes the two contents it alternates between to a.txt and b.txt
// in the data folder ($QVR_DATA_DIR) and sends "R" on its standard output;
// then it sends "S" as each save begins. Ends only when killed or when a save
// fails (exit code 1).

#include "ConfigTestSupport.h"

#include "app/App.h"
#include "platform/DataFolder.h"

#include <string>
#include <unistd.h>

namespace {

void Signal(char c)
{
    while (::write(1, &c, 1) < 0) {
    }
}

}  // namespace

int main()
{
    const std::string folder = platform::GetDataFolder();
    if (!platform::MakeFolderPath(folder))
        return 1;
    // A: eight richly set 24-port switches (some tens of kilobytes, so that
    // kills land inside the write too); B: one 8-port switch at its defaults.
    CConfigData a;
    AddRichSwitches(a, 8);
    CConfigData b;
    b.AddSwitch(MakeRecord("QVR4300-8G", "SN-B", kMacB));
    // Written twice: the first write also fills in the default system names.
    for (int pass = 0; pass < 2; ++pass)
        if (!theApp.WriteConfigFile(a, folder + "a.txt") ||
            !theApp.WriteConfigFile(b, folder + "b.txt"))
            return 1;
    Signal('R');
    const std::string path = CNorvelApp::GetConfigFilePath();
    for (unsigned i = 0;; ++i) {
        Signal('S');
        if (!theApp.WriteConfigFile(i % 2 ? b : a, path))
            return 1;
    }
}
