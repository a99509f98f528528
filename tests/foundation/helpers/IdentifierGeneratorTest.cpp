#include "foundation/helpers/IdentifierGenerator.h"
#include "foundation/helpers/QMRCommon.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QSet>
#include <QThread>

#include <memory>
#include <vector>

namespace {

constexpr qint64 kMicrosPerSecond = 1000000;
// 2026-12-16 00:00:00 UTC
constexpr qint64 kStart = 1797379200LL * kMicrosPerSecond;

struct TestClock
{
    std::shared_ptr<qint64> now = std::make_shared<qint64>(kStart);

    IdentifierGenerator::MicrosecondClock function() const
    {
        return [now = now] { return *now; };
    }
};

TEST(IdentifierGeneratorTest, TimeInTenthsOfMillisecondsRoundedUpPlusCounter)
{
    TestClock clock;
    *clock.now = kStart + 123456; // 0.123456 s: 1234.56 tenths of a millisecond, rounded up to 1235
    IdentifierGenerator generator(clock.function());
    const qint64 base = kStart / 100 + 1235;
    EXPECT_EQ(generator.next(), base + 1);
    // Same tenth of a millisecond: consecutive calls differ by exactly one.
    EXPECT_EQ(generator.next(), base + 2);
    EXPECT_EQ(generator.next(), base + 3);
    *clock.now += 1000; // ten tenths later
    EXPECT_EQ(generator.next(), base + 10 + 4);
}

TEST(IdentifierGeneratorTest, CounterRestartsAfterFiveThousandCallsOnceTwoSecondsPassed)
{
    TestClock clock;
    IdentifierGenerator generator(clock.function());
    for (int i = 0; i < 5000; ++i)
        generator.next();
    // Counter is 5,000; three seconds after the first call the 5,001st call restarts it.
    *clock.now = kStart + 3 * kMicrosPerSecond;
    const qint64 timePart = *clock.now / 100;
    EXPECT_EQ(generator.next(), timePart + 0);
    // The next call takes a new base second and adds 1.
    EXPECT_EQ(generator.next(), timePart + 1);
}

TEST(IdentifierGeneratorTest, CounterKeepsGrowingWithinTwoSecondsOfItsBase)
{
    TestClock clock;
    IdentifierGenerator generator(clock.function());
    for (int i = 0; i < 5000; ++i)
        generator.next();
    *clock.now = kStart + kMicrosPerSecond + kMicrosPerSecond / 2; // base + 1.5 s: no restart
    EXPECT_EQ(generator.next(), *clock.now / 100 + 5001);
}

TEST(IdentifierGeneratorTest, NeverAnswersAtOrBelowThePreviousValue)
{
    struct Step
    {
        const char *name;
        qint64 advanceMicros;
    };
    TestClock clock;
    IdentifierGenerator generator(clock.function());
    // A burst of 20,000 calls in one instant pushes the counter far past two seconds' worth of
    // tenths; the restart afterwards would fall below what was handed out.
    qint64 last = 0;
    for (int i = 0; i < 20000; ++i) {
        const qint64 id = generator.next();
        ASSERT_GT(id, last);
        last = id;
    }
    const std::vector<Step> steps = {
        {"counter restart after the burst", 3 * kMicrosPerSecond},
        {"clock set back an hour", -3600 * kMicrosPerSecond},
        {"clock set back a little", -1},
        {"clock stands still", 0},
        {"clock moves on", 10 * kMicrosPerSecond},
    };
    for (const Step &step : steps) {
        *clock.now += step.advanceMicros;
        const qint64 id = generator.next();
        EXPECT_GT(id, last) << step.name;
        last = id;
    }
}

TEST(IdentifierGeneratorTest, SystemClockCountsTenthsOfMilliseconds)
{
    IdentifierGenerator generator;
    const qint64 before = QDateTime::currentMSecsSinceEpoch() * 10;
    const qint64 id = generator.next();
    const qint64 after = (QDateTime::currentMSecsSinceEpoch() + 1) * 10;
    EXPECT_GT(id, before);
    EXPECT_LE(id, after + 1);
}

TEST(IdentifierGeneratorTest, ProcessWideIdentifiersAreUniqueAcrossThreads)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 3000;
    std::vector<std::vector<qint64>> produced(kThreads);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(QThread::create([&produced, t] {
            for (int i = 0; i < kPerThread; ++i)
                produced[t].push_back(QMRCommon::nowDateUUID());
        }));
        threads.back()->start();
    }
    for (auto &thread : threads)
        thread->wait();
    QSet<qint64> all;
    for (const auto &ids : produced) {
        for (size_t i = 1; i < ids.size(); ++i)
            EXPECT_GT(ids[i], ids[i - 1]);
        for (qint64 id : ids)
            all.insert(id);
    }
    EXPECT_EQ(all.size(), kThreads * kPerThread);
}

} // namespace
