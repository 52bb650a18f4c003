#include "dsp/LaneSets.h"
#include "dsp/Lanes4.h"

#include <juce_core/juce_core.h>

#include <atomic>

#if defined(__x86_64__) || defined(_M_X64)
    #define KESTRANE_HAS_AVX2_LANES 1
// Built for AVX2 in a unit of its own (TapLanesAvx2.cpp): call it only once the processor check says yes.
void renderTapsAvx2 (const TapSegment&) noexcept;
#else
    #define KESTRANE_HAS_AVX2_LANES 0
#endif

namespace Kestrane::LaneSets
{
    namespace
    {
        std::atomic<LaneSet> widestAllowed { LaneSet::avx2 };

        bool processorHasAvx2() noexcept
        {
#if KESTRANE_HAS_AVX2_LANES
            // Asked once: the answer cannot change while the program runs. (The
            // compiler's check also asks the operating system whether it keeps the
            // wide registers.)
            static const bool hasAvx2 = __builtin_cpu_supports ("avx2") != 0;
            return hasAvx2;
#else
            return false;
#endif
        }

        void renderTapsPortable (const TapSegment& segment) noexcept { TapLanes<Lanes4::Portable>::render (segment); }

#if KESTRANE_HAS_SSE2_LANES
        void renderTapsSse2 (const TapSegment& segment) noexcept
        {
            TapLanes<Lanes4::Sse2>::render (segment);
        }
#endif
    }

    bool isAvailable (LaneSet set) noexcept
    {
        switch (set)
        {
            case LaneSet::portable: return true;
            case LaneSet::sse2: return KESTRANE_HAS_SSE2_LANES != 0;
            case LaneSet::avx2: return processorHasAvx2();
        }

        return false;
    }

    LaneSet preferred() noexcept
    {
        const auto widest = widestAllowed.load();

        for (auto set : { LaneSet::avx2, LaneSet::sse2 })
            if (set <= widest && isAvailable (set))
                return set;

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
            case LaneSet::portable: return "portable";
            case LaneSet::sse2: return "SSE2";
            case LaneSet::avx2: return "AVX2";
        }

        return "";
    }

    TapRenderFunction tapRenderer ([[maybe_unused]] LaneSet set) noexcept
    {
        jassert (isAvailable (set));

#if KESTRANE_HAS_AVX2_LANES
        if (set == LaneSet::avx2 && processorHasAvx2())
            return renderTapsAvx2;
#endif

#if KESTRANE_HAS_SSE2_LANES
        if (set != LaneSet::portable)
            return renderTapsSse2;
#endif

        return renderTapsPortable;
    }
}
