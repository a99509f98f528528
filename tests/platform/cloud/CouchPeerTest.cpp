// The tests' CouchDB-protocol server itself: many test programs start one at once, each on a port
// it found free a moment before, so a server must never take another program's server for its own.

#include "CouchPeerSupport.h"

#include <gtest/gtest.h>

using velto::test::cloud::CouchPeer;

namespace {

TEST(CouchPeer, AServerWhosePortIsTakenStartsOnAnotherAndNeverRestartsOnSomeoneElses)
{
    CouchPeer first;
    if (!first.isRunning())
        GTEST_SKIP() << first.startError().toStdString();
    const quint16 taken = quint16(first.baseUrl().port());

    // Told to use the port the first server holds: it moves to another one, and is a server of
    // its own there (the first administrator is made on a server that has none).
    CouchPeer second(CouchPeer::Storage::Memory, taken);
    ASSERT_TRUE(second.isRunning()) << second.startError().toStdString();
    EXPECT_NE(second.baseUrl().port(), int(taken));
    EXPECT_TRUE(first.addAdministrator(QStringLiteral("first"), QStringLiteral("first-secret")));
    EXPECT_TRUE(second.addAdministrator(QStringLiteral("second"), QStringLiteral("second-secret")));

    // A restart keeps its port: when another server took it meanwhile, the restart fails.
    const quint16 own = quint16(second.baseUrl().port());
    second.killHard();
    CouchPeer third(CouchPeer::Storage::Memory, own);
    ASSERT_TRUE(third.isRunning()) << third.startError().toStdString();
    ASSERT_EQ(third.baseUrl().port(), int(own));
    EXPECT_FALSE(second.restart());
    EXPECT_FALSE(second.isRunning());
    EXPECT_TRUE(third.addAdministrator(QStringLiteral("third"), QStringLiteral("third-secret")));
}

} // namespace
