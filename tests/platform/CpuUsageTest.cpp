#include "platform/CpuUsage.h"

#include <gtest/gtest.h>

using namespace velto::platform;

TEST(CpuUsage, IdleCoresComeFromTheIdleShareOfTheTimeBetweenTwoReadings)
{
    // user nice system idle iowait irq softirq steal (guest times are in user already).
    const CpuUsage::Times before = CpuUsage::parse("cpu  100 0 50 800 50 0 0 0 40 0\ncpu0 1 2 3 4\n");
    EXPECT_EQ(before.idle, 850u);
    EXPECT_EQ(before.total, 1000u);
    const CpuUsage::Times after = CpuUsage::parse("cpu 400 0 100 1300 100 0 0 100 0 0");
    // 1000 ticks later, 550 idle (idle and waiting for a disk): 55% of 8 cores.
    EXPECT_DOUBLE_EQ(CpuUsage::idleCores(before, after, 8), 4.4);

    // Readings that say nothing.
    EXPECT_FALSE(CpuUsage::parse("").isValid());
    EXPECT_FALSE(CpuUsage::parse("intr 1 2 3\ncpu 1 2 3 4").isValid());
    EXPECT_FALSE(CpuUsage::parse("cpu 1 x 3 4").isValid());
    EXPECT_EQ(CpuUsage::idleCores({}, after, 8), -1);
    EXPECT_EQ(CpuUsage::idleCores(after, after, 8), -1);
    EXPECT_EQ(CpuUsage::idleCores(after, before, 8), -1);
    EXPECT_EQ(CpuUsage::idleCores(before, after, 0), -1);
    // This machine's own reading.
#ifdef Q_OS_LINUX
    EXPECT_TRUE(CpuUsage::now().isValid());
#endif
}
