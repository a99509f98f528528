#include "platform/NetworkReachability.h"

#include <gtest/gtest.h>

#include <vector>

using velto::platform::NetworkReachability;
using Reachability = QNetworkInformation::Reachability;

namespace {

// The states are fed by hand, so the test needs no network and no network manager.
TEST(NetworkReachability, SignalsOnlyWhenBeingReachableChanges)
{
    NetworkReachability monitor;
    monitor.updateReachability(Reachability::Online);
    std::vector<bool> reported;
    QObject::connect(&monitor, &NetworkReachability::reachabilityChanged, &monitor,
                     [&](bool reachable) { reported.push_back(reachable); });

    monitor.updateReachability(Reachability::Site);         // still reachable: no signal
    monitor.updateReachability(Reachability::Disconnected); // lost
    EXPECT_FALSE(monitor.isReachable());
    monitor.updateReachability(Reachability::Local);        // a local network only: still not
    monitor.updateReachability(Reachability::Online);       // back
    EXPECT_TRUE(monitor.isReachable());
    EXPECT_EQ(reported, (std::vector<bool>{false, true}));

    // A system that cannot tell does not stop the application from trying.
    EXPECT_TRUE(NetworkReachability::isReachable(Reachability::Unknown));
}

} // namespace
