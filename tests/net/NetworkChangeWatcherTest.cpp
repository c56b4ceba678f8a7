// The change watcher names the interfaces that links, addresses and routes changed on.
#include "NetTestSupport.h"
#include "sys/NetworkChangeWatcher.h"

#include <algorithm>
#include <poll.h>
#include <set>

namespace {

class NetworkChangeWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_PRIVATE_NETWORK_NAMESPACE();
        ASSERT_TRUE(watcher_.open());
    }

    // Waits (up to 5 s) until a callback named `name`; forgets what was seen before.
    bool named(const std::string& name) {
        // Each round waits up to 100 ms for changes, which runs the callback; WaitUntil repeats
        // rounds until the name appears or 5 s pass. seen_ is cleared afterwards, so the next call
        // sees only later notifications.
        const bool seen = WaitUntil([&] {
            watcher_.waitForChanges(std::chrono::milliseconds(100));
            return seen_.count(name) > 0;
        });
        seen_.clear();
        return seen;
    }

    std::set<std::string> seen_;
    // The callback merges every reported name into the set, so repeated notifications for one
    // interface collapse.
    NetworkChangeWatcher watcher_{[this](const std::vector<std::string>& names) { seen_.insert(names.begin(), names.end()); }};
    NamespaceLinks links_;
};

TEST_F(NetworkChangeWatcherTest, LinkAddressAndRouteChangesNameTheirInterface) {
    links_.addVethPair("nw0", "nw1");
    EXPECT_TRUE(named("nw0"));
    links_.setUp("nw0");
    links_.setUp("nw1");
    EXPECT_TRUE(named("nw1"));
    // Drains notifications still pending from bringing the links up, so they cannot satisfy the
    // address step.
    watcher_.processPending();
    seen_.clear();

    Ip({"addr", "add", "10.40.0.2/24", "dev", "nw1"});
    EXPECT_TRUE(named("nw1"));
    Ip({"route", "add", "10.41.0.0/16", "via", "10.40.0.1", "dev", "nw1"});
    EXPECT_TRUE(named("nw1"));
    Ip({"addr", "add", "10.42.0.2/24", "dev", "nw0", "label", "nw0:vip"});
    EXPECT_TRUE(named("nw0"));
}

TEST_F(NetworkChangeWatcherTest, PollableDescriptorAndQuietWithoutChanges) {
    watcher_.processPending(); // drain anything from start-up
    seen_.clear();
    // With nothing changed, the wait runs its 50 ms and reports false.
    EXPECT_FALSE(watcher_.waitForChanges(std::chrono::milliseconds(50)));
    EXPECT_TRUE(seen_.empty());

    links_.addVethPair("nq0", "nq1");
    // The watcher's descriptor must become readable within 5 s of creating the pair.
    // processPending then returns true and has named at least one end.
    pollfd descriptor{watcher_.fileDescriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&descriptor, 1, 5000), 1);
    EXPECT_TRUE(watcher_.processPending());
    EXPECT_TRUE(seen_.count("nq0") > 0 || seen_.count("nq1") > 0);
}

} // namespace
