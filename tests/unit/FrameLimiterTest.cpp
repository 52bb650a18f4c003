// Which display refreshes get a frame of the room picture: every refresh up
// to about 60 Hz, an even share of them above, whatever the jitter of the
// refresh callbacks.

#include "editor/FrameLimiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
    /** Indices of the refreshes that got a frame. */
    std::vector<int> framedRefreshes (FrameLimiter& limiter, const std::vector<double>& timestamps)
    {
        std::vector<int> framed;
        for (size_t i = 0; i < timestamps.size(); ++i)
            if (limiter.shouldDrawFrame (timestamps[i]))
                framed.push_back ((int) i);
        return framed;
    }

    /** Refresh timestamps at a rate, each callback late by up to a fifth of a period. */
    std::vector<double> refreshes (double rateHz, double seconds, double start = 1000.0, unsigned seed = 7)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<double> lateness (0.0, 0.2 / rateHz);
        std::vector<double> timestamps;
        for (int i = 0; i < (int) std::lround (rateHz * seconds); ++i)
            timestamps.push_back (start + i / rateHz + lateness (random));
        return timestamps;
    }
}

TEST (FrameLimiter, KeepsAnEvenShareOfEachRefreshRate)
{
    struct Case
    {
        double rateHz;
        int refreshesPerFrame;
    };

    const Case cases[] = { { 30.0, 1 }, { 60.0, 1 }, { 75.0, 1 }, { 120.0, 2 }, { 144.0, 2 }, { 240.0, 4 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.rateHz) + " Hz");
        FrameLimiter limiter;
        const auto framed = framedRefreshes (limiter, refreshes (c.rateHz, 4.0));

        EXPECT_EQ (limiter.getRefreshesPerFrame(), c.refreshesPerFrame);
        EXPECT_NEAR (limiter.getRefreshPeriod(), 1.0 / c.rateHz, 0.05 / c.rateHz);

        // Once the period is learnt (a tenth of a second is plenty), frames
        // fall exactly every n-th refresh: none skipped, none doubled.
        const auto learnt = (int) (c.rateHz / 10.0);
        ASSERT_GT (framed.size(), 10u);
        for (size_t i = 1; i < framed.size(); ++i)
        {
            if (framed[i - 1] >= learnt)
            {
                ASSERT_EQ (framed[i] - framed[i - 1], c.refreshesPerFrame) << "at refresh " << framed[i];
            }
        }

        EXPECT_LE ((double) framed.size() / 4.0, 1.3 * FrameLimiter::targetFramesPerSecond);
    }
}

TEST (FrameLimiter, IrregularRefreshesKeepTheRhythm)
{
    // 144 Hz: a frame every second refresh.
    const auto period = 1.0 / 144.0;

    struct Case
    {
        const char* what;
        std::vector<double> timestamps;  // after 50 regular refreshes from time 0
        std::vector<bool> framed;
    };

    const Case cases[] = {
        // The frame that a missed refresh would have carried comes on the next
        // refresh that arrives, and the rhythm goes on from there.
        { "a missed refresh", { 51 * period, 53 * period, 54 * period, 55 * period, 56 * period }, { false, true, false, true, false } },
        // A callback held up by the message thread still counts as its refresh.
        { "a late callback", { 51 * period, 52.45 * period, 53 * period, 54 * period }, { false, true, false, true } },
        // Two callbacks for one refresh: the second gets no frame.
        { "a doubled callback", { 51 * period, 52 * period, 52 * period + 1.0e-4, 53 * period, 54 * period }, { false, true, false, false, true } },
        // A clock that goes back starts afresh rather than waiting to catch up.
        { "a clock that goes back", { 51 * period, 10 * period, 11 * period, 12 * period }, { false, true, false, true } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FrameLimiter limiter;
        for (int i = 0; i < 51; ++i)
            limiter.shouldDrawFrame (i * period);  // frames on even refreshes

        std::vector<bool> framed;
        for (const auto timestamp : c.timestamps)
            framed.push_back (limiter.shouldDrawFrame (timestamp));
        EXPECT_EQ (framed, c.framed);
    }
}

TEST (FrameLimiter, FollowsTheWindowToAScreenOfAnotherRate)
{
    FrameLimiter limiter;
    auto timestamps = refreshes (60.0, 2.0, 0.0);
    const auto moved = timestamps.back() + 1.0 / 60.0;
    for (const auto timestamp : refreshes (144.0, 2.0, moved, 11))
        timestamps.push_back (timestamp);

    const auto framed = framedRefreshes (limiter, timestamps);
    EXPECT_EQ (limiter.getRefreshesPerFrame(), 2);
    EXPECT_NEAR (limiter.getRefreshPeriod(), 1.0 / 144.0, 0.05 / 144.0);

    // Within a quarter of a second of the move the frames settle on every second refresh.
    const auto settled = 120 + 36;
    for (size_t i = 1; i < framed.size(); ++i)
    {
        if (framed[i - 1] >= settled)
        {
            ASSERT_EQ (framed[i] - framed[i - 1], 2) << "at refresh " << framed[i];
        }
    }

    // And back to a 60 Hz screen: every refresh again.
    for (const auto timestamp : refreshes (60.0, 1.0, timestamps.back() + 1.0 / 60.0, 13))
        limiter.shouldDrawFrame (timestamp);
    EXPECT_EQ (limiter.getRefreshesPerFrame(), 1);
}
