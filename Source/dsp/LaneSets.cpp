#include "dsp/LaneSets.h"
#include "dsp/Lanes4.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace Kestrane::LaneSets
{
namespace
{
    std::atomic<LaneSet> widestAllowed { LaneSet::sse2 };

    void renderTapsPortable (const TapSegment& segment) noexcept   { TapLanes<Lanes4::Portable>::render (segment); }

   #if KESTRANE_HAS_SSE2_LANES
    void renderTapsSse2 (const TapSegment& segment) noexcept       { TapLanes<Lanes4::Sse2>::render (segment); }
   #endif
}

bool isAvailable (LaneSet set) noexcept
{
    switch (set)
    {
        case LaneSet::portable:  return true;
        case LaneSet::sse2:      return KESTRANE_HAS_SSE2_LANES != 0;
    }

    return false;
}

LaneSet preferred() noexcept
{
    const auto widest = widestAllowed.load();

    if (widest >= LaneSet::sse2 && isAvailable (LaneSet::sse2))
        return LaneSet::sse2;

    return LaneSet::portable;
}

LaneSet limitTo (LaneSet widest) noexcept
{
    return widestAllowed.exchange (widest);
}

const char* getName (LaneSet set) noexcept
{
    switch (set)
    {
        case LaneSet::portable:  return "portable";
        case LaneSet::sse2:      return "SSE2";
    }

    return "";
}

TapRenderFunction tapRenderer (LaneSet set) noexcept
{
    jassert (isAvailable (set));

   #if KESTRANE_HAS_SSE2_LANES
    if (set != LaneSet::portable)
        return renderTapsSse2;
   #endif

    return renderTapsPortable;
}
}
