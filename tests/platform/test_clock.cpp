/*
 * Checks the 32-bit tick clock helpers. A start value and a limit give expiry, elapsed and
 * remaining time. SetTickOffset shifts the counter so a wait can be made to cross its wrap. The
 * pause divisor shortens PauseMs but leaves SleepMs unchanged.
 */
#include <gtest/gtest.h>

#include "platform/clock.h"

using namespace zq::platform;

TEST(Clock, LimitZeroNeverExpires) {
    // The start lies 100000 ms back, so a 1000 ms limit has passed while limit 0 still reports
    // nothing expired.
    uint32_t start = TickCount() - 100000;
    EXPECT_FALSE(TickExpired(start, 0));
    EXPECT_TRUE(TickExpired(start, 1000));
}

TEST(Clock, SurvivesTheWrapOfTheCounter) {
    // Put "now" 20 ms before the 32-bit counter wraps, then cross it.
    uint32_t real = TickCount();
    // SetTickOffset is added to the real count, so the start lands at 0xFFFFFFFF - 20 and a 50 ms
    // sleep carries the counter past zero.
    SetTickOffset(0xFFFFFFFFu - 20u - real);
    uint32_t start = TickCount();
    EXPECT_GT(start, 0xFFFFFF00u);
    EXPECT_FALSE(TickExpired(start, 60));
    SleepMs(50);
    uint32_t now = TickCount();
    EXPECT_LT(now, 1000u);  // wrapped
    EXPECT_GE(TicksSince(start), 50u);
    EXPECT_TRUE(TickExpired(start, 40));
    EXPECT_FALSE(TickExpired(start, 5000));
    EXPECT_GT(TicksLeft(start, 5000), 4000u);
    // Once the limit has passed, TicksLeft gives 0 rather than a wrapped-around huge value.
    EXPECT_EQ(TicksLeft(start, 10), 0u);
    SetTickOffset(0);
}

TEST(Clock, PauseDivisorShortensOnlyPauses) {
    uint32_t saved = PauseDivisor();
    SetPauseDivisor(100);
    uint32_t start = TickCount();
    PauseMs(2000);
    EXPECT_LT(TicksSince(start), 500u);
    start = TickCount();
    SleepMs(30);
    EXPECT_GE(TicksSince(start), 30u);
    SetPauseDivisor(saved);
}
