// The adapter choice at start-up: the only usable adapter is taken without
// asking; with several, the window layer's chooser asks the user.

#include "protocol/NetInterface.h"

#include <string>
#include <utility>
#include <vector>

CNetInterface::AdapterChooser CNetInterface::adapterChooser;

int CNetInterface::SelectAdapter()
{
    {
        platform::Lock lock(adapterLock);
        selectedIndex = -1;
    }
    if (!EnumAdapters())
        return 0;
    if (adapters.empty()) {
        lastError.Set(ERR_NETWORK_UNAVAILABLE);
        return 0;
    }

    int32_t chosen = 0;
    if (adapters.size() > 1) {
        // Without a chooser nobody can pick one: a plain failure with its
        // message, not the silent end of a cancelled choice.
        if (!adapterChooser) {
            lastError.Set(ERR_DEVICE_NOT_SELECTED);
            return 0;
        }
        std::vector<std::pair<std::string, std::string>> rows;
        rows.reserve(adapters.size());
        for (const NIFINFO& adapter : adapters) {
            // Linux capture devices rarely carry a description; the device
            // name then tells the rows apart.
            rows.emplace_back(adapter.ipAddress, adapter.description.empty() ? adapter.deviceName
                                                                             : adapter.description);
        }
        int row = -1;
        if (!adapterChooser(rows, &row)) {
            lastError.Set(ERR_DEVICE_SELECT_CANCELED);
            return 0;
        }
        if (row < 0 || static_cast<size_t>(row) >= adapters.size()) {
            lastError.Set(ERR_DEVICE_NOT_SELECTED);
            return 0;
        }
        chosen = row;
    }
    {
        platform::Lock lock(adapterLock);
        selectedIndex = chosen;
    }
    return OpenAdapter();
}
