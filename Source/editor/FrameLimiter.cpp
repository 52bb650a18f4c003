#include "editor/FrameLimiter.h"

#include <algorithm>
#include <cmath>

namespace
{
    // An interval within this factor of the learnt period is the same rate
    // with jitter and refines the period; outside it, it is a missed refresh
    // or a late callback, unless enough come in a row to mean a new rate.
    constexpr double periodTolerance = 0.35;
    constexpr int intervalsThatMeanANewRate = 8;

    // The period is the mean of the first intervals, then follows slow drift.
    constexpr int intervalsAveraged = 10;
}

bool FrameLimiter::shouldDrawFrame (double timestampSeconds) noexcept
{
    if (lastRefresh >= 0.0 && timestampSeconds > lastRefresh)
        learnPeriod (timestampSeconds - lastRefresh);

    lastRefresh = timestampSeconds;

    // The first refresh, a timestamp from before the last frame (a clock that
    // went back), or no period known yet: draw, and count from here.
    if (lastFrame < 0.0 || timestampSeconds < lastFrame || refreshPeriod <= 0.0)
    {
        lastFrame = timestampSeconds;
        return true;
    }

    // Refreshes since the last frame, rounded so that jitter cannot make a
    // frame wait one refresh too long or come one too soon.
    const auto refreshesSinceFrame = std::lround ((timestampSeconds - lastFrame) / refreshPeriod);

    if (refreshesSinceFrame < getRefreshesPerFrame())
        return false;

    lastFrame = timestampSeconds;
    return true;
}

int FrameLimiter::getRefreshesPerFrame() const noexcept
{
    if (refreshPeriod <= 0.0)
        return 1;

    const auto refreshRate = 1.0 / refreshPeriod;
    return (int) std::max (1L, std::lround (refreshRate / targetFramesPerSecond));
}

void FrameLimiter::reset() noexcept
{
    *this = FrameLimiter();
}

void FrameLimiter::learnPeriod (double interval) noexcept
{
    if (refreshPeriod <= 0.0)
    {
        startPeriod (interval);
    }
    else if (std::abs (interval - refreshPeriod) <= periodTolerance * refreshPeriod)
    {
        intervalsLearnt = std::min (intervalsLearnt + 1, intervalsAveraged);
        refreshPeriod += (interval - refreshPeriod) / intervalsLearnt;
        intervalsOffPeriod = 0;
    }
    else if (++intervalsOffPeriod >= intervalsThatMeanANewRate)
    {
        startPeriod (interval);
    }
}

void FrameLimiter::startPeriod (double interval) noexcept
{
    refreshPeriod = interval;
    intervalsLearnt = 1;
    intervalsOffPeriod = 0;
}
