/*
 * Checks the dark-colour test, the macOS version tests and the click action tied to a target
 * object. The tests share no state. The version tests are called both with an explicit number and
 * with no argument.
 */
#include "foundation/helpers/ViewHelpers.h"

#include <gtest/gtest.h>

#include <QPushButton>

using namespace qmr::view;

namespace {

TEST(ViewHelpers, DarkColourIsBelowHalfOfFullBrightness)
{
    // Exactly half is not dark, and lowering red alone to 0.49 is enough to tip the result.
    EXPECT_FALSE(qmr_isDarkColor(QColor::fromRgbF(0.5f, 0.5f, 0.5f)));
    EXPECT_TRUE(qmr_isDarkColor(QColor::fromRgbF(0.49f, 0.5f, 0.5f)));
    // A default QColor is invalid rather than black, so it must not count as dark.
    EXPECT_FALSE(qmr_isDarkColor(QColor()));
    EXPECT_TRUE(qmr_isDarkColor(QColor::fromHsvF(0.6f, 1.0f, 0.2f)));
}

TEST(ViewHelpers, VersionTestsRoundDownAndAnswerModernByDefault)
{
    struct Case
    {
        double version;
        bool notTen12;
    };
    // The fraction is dropped before comparing: 1504.99 still counts as 1504, and 1505.0 is the
    // first value past it.
    const Case cases[] = {{1503.9, true}, {1504.0, false}, {1504.99, false}, {1505.0, true}};
    for (const Case &c : cases)
        EXPECT_EQ(qmr_is_not_macos_10_12(c.version), c.notTen12) << c.version;
    EXPECT_FALSE(qmr_is_macos_10_10_or_later(1265.9));
    EXPECT_TRUE(qmr_is_macos_10_10_or_later(1266));
    EXPECT_FALSE(qmr_is_macos_10_11_or_later(1403.9));
    EXPECT_FALSE(qmr_is_macos_10_14_or_later(1670.9));
    EXPECT_TRUE(qmr_is_macos_10_14_or_later(1671));

    EXPECT_TRUE(qmr_is_macos_10_10_or_later());
    EXPECT_TRUE(qmr_is_macos_10_11_or_later());
    EXPECT_TRUE(qmr_is_not_macos_10_12());
    EXPECT_TRUE(qmr_is_macos_10_14_or_later());
}

TEST(ViewHelpers, ClickActionRunsOnlyWhileTargetLives)
{
    QPushButton button;
    int clicks = 0;
    {
        // The inner scope destroys the target before the second click, so the count must stay at
        // 1.
        QObject target;
        qmr_setClickAction(&button, &target, [&clicks] { ++clicks; });
        button.click();
    }
    button.click();
    EXPECT_EQ(clicks, 1);
}

} // namespace
