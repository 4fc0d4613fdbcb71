// CNetInterface::SelectAdapter in the test's private namespace: no usable
// adapter, exactly one (taken without asking), and several (the chooser hook
// is asked with one row per adapter and its answer decides).

#include "protocol/NetInterface.h"
#include "tests/net/VethPair.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <initializer_list>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

// Runs SelectAdapter against real kernel interfaces created per test, so that the length of the
// adapter list picks the branch under test. The fixture replaces the static chooser hook with one
// that counts its calls, keeps the rows it was shown and replies from the answer member, which a
// test sets before it calls SelectAdapter. Outcomes are read from the return value, lastError,
// selectedIndex and the open state. TearDown puts the previous hook back, because the hook
// outlives the fixture it points into.
extern char** environ;

using nettest::VethPair;

namespace {

using ROWS = std::vector<std::pair<std::string, std::string>>;

// Runs `ip` with the arguments, inside the private namespace only.
bool RunIp(std::initializer_list<const char*> args)
{
    // Outside the private namespace the same commands would change the machine's own interfaces,
    // so nothing is started there, not even for a destructor.
    if (!nettest::InPrivateNetns())
        return false;
    std::vector<char*> argv{const_cast<char*>("ip")};
    for (const char* a : args)
        argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ip", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    // A signal can interrupt waitpid while the child still runs; the retry keeps status from being
    // read before the exit.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One Ethernet adapter without a peer: a bridge, up, without ports.
class LoneBridge {
public:
    // Only the pointer is kept, and the destructor uses it again, so the string must outlive the
    // object; a literal does.
    explicit LoneBridge(const char* name) : name(name)
    {
        valid =
            RunIp({"link", "add", name, "type", "bridge"}) && RunIp({"link", "set", name, "up"});
    }
    // Runs after a failed constructor too, which removes a bridge that was added but could not be
    // brought up.
    ~LoneBridge() { RunIp({"link", "del", name}); }
    bool IsValid() const { return valid; }

    const char* name;

private:
    bool valid = false;
};

class AdapterSelectWire : public ::testing::Test {
protected:
    void SetUp() override
    {
        QVR_REQUIRE_NETNS();
        saved = CNetInterface::adapterChooser;
        CNetInterface::adapterChooser = [this](const ROWS& shown, int* chosen) {
            ++asked;
            rows = shown;
            // Tests for the presence of an answer, not its value: 0 picks the first row, while an
            // empty answer leaves *chosen unwritten.
            if (!answer)
                return 0;
            *chosen = *answer;
            return 1;
        };
    }
    void TearDown() override { CNetInterface::adapterChooser = saved; }

    CNetInterface::AdapterChooser saved;
    int asked = 0;
    ROWS rows;
    std::optional<int> answer;  // none: the user cancels
};

TEST_F(AdapterSelectWire, NoUsableAdapterFailsWithoutAsking)
{
    // Only the loopback (and libpcap's pseudo devices) in a fresh namespace.
    CNetInterface net;
    EXPECT_EQ(net.SelectAdapter(), 0);
    EXPECT_EQ(net.lastError.code, ERR_NETWORK_UNAVAILABLE);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(net.selectedIndex, -1);
    EXPECT_FALSE(net.IsOpen());
}

TEST_F(AdapterSelectWire, OnlyAdapterIsOpenedWithoutAsking)
{
    // A veth pair would list both of its ends and so lead to the chooser.
    LoneBridge lone("qvrlone0");
    ASSERT_TRUE(lone.IsValid());
    CNetInterface net;
    net.selectedIndex = 3;  // a stale choice does not survive
    ASSERT_EQ(net.SelectAdapter(), 1) << net.lastError.code << " " << net.lastError.text;
    EXPECT_EQ(asked, 0);
    ASSERT_EQ(net.adapters.size(), 1u);
    EXPECT_EQ(net.selectedIndex, 0);
    EXPECT_TRUE(net.IsOpen());
    EXPECT_EQ(net.openAdapter.deviceName, "qvrlone0");
}

TEST_F(AdapterSelectWire, SeveralAdaptersAskTheChooserAndItsAnswerDecides)
{
    VethPair first("qvrsel0", "qvrsel1");
    ASSERT_TRUE(first.IsValid()) << first.Error();
    VethPair second("qvrsel2", "qvrsel3");
    ASSERT_TRUE(second.IsValid()) << second.Error();
    // One end of the four gets an address, so the rows hold both a real address text and the
    // dashes.
    ASSERT_TRUE(first.AddAddress(first.PeerName(), "10.66.0.2/24")) << first.Error();

    const struct {
        const char* name;
        // Four rows make 0 to 3 valid, so 4 and -1 are the nearest misses. Both must give another
        // error code than a cancel.
        std::optional<int> answer;
        int result;
        int32_t error;  // when result is 0
    } cases[] = {
        {"third row", 2, 1, 0},
        {"first row", 0, 1, 0},
        {"cancelled", std::nullopt, 0, ERR_DEVICE_SELECT_CANCELED},
        {"row past the list", 4, 0, ERR_DEVICE_NOT_SELECTED},
        {"negative row", -1, 0, ERR_DEVICE_NOT_SELECTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CNetInterface net;
        asked = 0;
        answer = c.answer;
        EXPECT_EQ(net.SelectAdapter(), c.result) << net.lastError.code;
        EXPECT_EQ(asked, 1);
        ASSERT_EQ(net.adapters.size(), 4u);
        // One row per adapter, in adapter order: address text, then the
        // description or, as libpcap gives veths none, the device name.
        ASSERT_EQ(rows.size(), 4u);
        for (size_t i = 0; i < rows.size(); ++i) {
            const NIFINFO& a = net.adapters[i];
            EXPECT_EQ(rows[i].first, a.ipAddress);
            EXPECT_EQ(rows[i].second, a.description.empty() ? a.deviceName : a.description);
            EXPECT_EQ(rows[i].first, a.deviceName == "qvrsel1" ? "10.66.0.2" : "---.---.---.---")
                << a.deviceName;
        }
        if (c.result == 1) {
            // Only cases with an answer expect 1, so the dereference holds; for answer 2,
            // adapters[2] must be the open one.
            EXPECT_EQ(net.selectedIndex, *c.answer);
            EXPECT_TRUE(net.IsOpen());
            EXPECT_EQ(net.openAdapter.deviceName,
                      net.adapters[static_cast<size_t>(*c.answer)].deviceName);
        } else {
            EXPECT_EQ(net.lastError.code, c.error);
            EXPECT_EQ(net.selectedIndex, -1);
            EXPECT_FALSE(net.IsOpen());
        }
    }
}

TEST_F(AdapterSelectWire, SeveralAdaptersWithoutChooserFailWithAMessageNotSilently)
{
    VethPair pair("qvrsel0", "qvrsel1");
    ASSERT_TRUE(pair.IsValid()) << pair.Error();
    // Needs two adapters: a single one would be opened without consulting the hook.
    CNetInterface::adapterChooser = nullptr;
    CNetInterface net;
    EXPECT_EQ(net.SelectAdapter(), 0);
    EXPECT_EQ(net.lastError.code, ERR_DEVICE_NOT_SELECTED);
    EXPECT_FALSE(net.IsOpen());
}

}  // namespace
