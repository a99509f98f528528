/*
 * Exercises entry expiry in QMRCache against a clock that is advanced by hand, so no test waits in
 * real time. Lifetimes are given in seconds while the clock moves in milliseconds. The clock is
 * declared before the cache built on it, so it also outlives the cache.
 */
#include "foundation/platform/QMRCache.h"

#include "platform/ManualTimerDriver.h"

#include <gtest/gtest.h>

namespace {

TEST(QMRCache, EntryLivesForItsSecondsAndIsRemovedOnTheFirstLateFetch)
{
    velto::platform::ManualTimerDriver clock;
    QMRCache cache(clock);
    cache.cacheItemWithKey("token", "abc", 60);

    clock.advance(59'999);
    EXPECT_EQ(cache.fetchItemWithKey("token"), QVariant("abc"));
    // This reaches 60,000 ms, exactly the 60-second lifetime, and the entry is already gone: the
    // end point is exclusive.
    clock.advance(1);
    EXPECT_FALSE(cache.fetchItemWithKey("token").isValid());
    EXPECT_FALSE(cache.dicCachedTokenItems().contains("token"));
}

TEST(QMRCache, ZeroAndNegativeLifetimesAreNeverReturned)
{
    velto::platform::ManualTimerDriver clock;
    QMRCache cache(clock);
    cache.cacheItemWithKey("zero", 1, 0);
    cache.cacheItemWithKey("negative", 2, -5);
    EXPECT_FALSE(cache.fetchItemWithKey("zero").isValid());
    EXPECT_FALSE(cache.fetchItemWithKey("negative").isValid());
    EXPECT_TRUE(cache.dicCachedTokenItems().isEmpty());
}

TEST(QMRCache, StoringAgainReplacesTheEntryAndItsClock)
{
    velto::platform::ManualTimerDriver clock;
    QMRCache cache(clock);
    cache.cacheItemWithKey("token", "old", 10);
    clock.advance(8'000);
    cache.cacheItemWithKey("token", "new", 10);
    // Now 16 s after the first store but 8 s after the second. Counted from the first store, the
    // 10 s lifetime would be over.
    clock.advance(8'000);
    EXPECT_EQ(cache.fetchItemWithKey("token"), QVariant("new"));
}

TEST(QMRCache, AbsentKeyOrValueStoresNothing)
{
    velto::platform::ManualTimerDriver clock;
    QMRCache cache(clock);
    cache.cacheItemWithKey(QString(), "v", 60);
    cache.cacheItemWithKey("k", QVariant(), 60);
    // A null key and an invalid value are both ignored without leaving an empty entry behind.
    EXPECT_TRUE(cache.dicCachedTokenItems().isEmpty());
    EXPECT_FALSE(cache.fetchItemWithKey("k").isValid());
    EXPECT_FALSE(cache.fetchItemWithKey(QString()).isValid());
}

} // namespace
