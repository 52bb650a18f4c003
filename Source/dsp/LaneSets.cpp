/*
 * Chooses at run time which instruction set the tap filters and damping exponentials run on, and
 * hands out the matching functions as pointers. preferred() walks the sets from widest to
 * narrowest and takes the first that isAvailable() accepts within the limit held in widestAllowed.
 * The caller passes that set to tapRenderer() and dampingExponentials(), which look at the
 * processor again before returning AVX2 or AVX-512 code. The limit is the only state that changes;
 * the processor's answers are kept after the first call.
 */
#include "dsp/Lanes.h"
#include "dsp/RoomDesign.h"
#include "dsp/TapLanes.h"

#include <juce_core/juce_core.h>

#include <atomic>

#if defined(__x86_64__) || defined(_M_X64)
    // Set for every x86-64 build: it says the wide functions are declared, not that the processor
    // can run them.
    #define KESTRANE_HAS_AVX2_LANES 1
// Each built for its instruction set in a unit of its own (TapLanesAvx2.cpp,
// TapLanesAvx512.cpp): call one only once the processor check says yes.
namespace Kestrane
{
    void renderTapsAvx2 (const TapSegment&) noexcept;
    void renderTapsAvx512 (const TapSegment&) noexcept;
    void dampingExponentialsAvx2 (const float (&)[TapSegment::numTaps], float (&)[TapSegment::numTaps]) noexcept;
    void dampingExponentialsAvx512 (const float (&)[TapSegment::numTaps], float (&)[TapSegment::numTaps]) noexcept;
}
#else
    #define KESTRANE_HAS_AVX2_LANES 0
#endif

namespace Kestrane::LaneSets
{
    namespace
    {
        // Starts at the last enumerator, so nothing is held back until limitTo() is called.
        std::atomic<LaneSet> widestAllowed { LaneSet::avx512 };

        /** Which of the wide sets the processor runs. */
        struct WideSets
        {
            bool avx2 = false, avx512 = false;
        };

        // Asked once: the answers cannot change while the program runs. (The
        // compiler's checks also ask the operating system whether it keeps the
        // wide registers.)
        const WideSets& processorWideSets() noexcept
        {
#if KESTRANE_HAS_AVX2_LANES
            // The avx512 answer covers the foundation instructions (AVX512F) alone, not the other
            // AVX-512 extensions.
            static const WideSets sets { __builtin_cpu_supports ("avx2") != 0, __builtin_cpu_supports ("avx512f") != 0 };
#else
            static const WideSets sets {};
#endif
            return sets;
        }

        void renderTapsPortable (const TapSegment& segment) noexcept { TapLanes<Lanes::Portable>::render (segment); }

        // Every x86-64 processor has SSE2, every aarch64 one NEON: this unit's
        // own vectors, two doubles wide.
        void dampingExponentialsHere (const float (&exponents)[TapSegment::numTaps], float (&values)[TapSegment::numTaps]) noexcept
        {
            RoomDesign::Rounding::roundedExps (exponents, values);
        }

#if KESTRANE_HAS_SSE2_LANES
        void renderTapsSse2 (const TapSegment& segment) noexcept
        {
            TapLanes<Lanes::Sse2>::render (segment);
        }
#endif

#if KESTRANE_HAS_NEON_LANES
        void renderTapsNeon (const TapSegment& segment) noexcept
        {
            TapLanes<Lanes::Neon>::render (segment);
        }
#endif
    }

    bool isAvailable (LaneSet set) noexcept
    {
        switch (set)
        {
            case LaneSet::portable: return true;
            case LaneSet::neon: return KESTRANE_HAS_NEON_LANES != 0;
            case LaneSet::sse2: return KESTRANE_HAS_SSE2_LANES != 0;
            case LaneSet::avx2: return processorWideSets().avx2;
            case LaneSet::avx512: return processorWideSets().avx512;
        }

        // Reached only by a value that is none of the enumerators.
        return false;
    }

    LaneSet preferred() noexcept
    {
        const auto widest = widestAllowed.load();

        // The comparison relies on LaneSet being declared from narrowest to widest. With the limit
        // at avx2 on an AVX-512 processor, avx512 (4 <= 3) is passed over and avx2 is returned;
        // with the limit at neon, an x86-64 build ends at portable.
        for (auto set : { LaneSet::avx512, LaneSet::avx2, LaneSet::sse2, LaneSet::neon })
            if (set <= widest && isAvailable (set))
                return set;

        return LaneSet::portable;
    }

    LaneSet limitTo (LaneSet widest) noexcept
    {
        // Swapped in one atomic step, so the caller can later restore the returned limit. Function
        // pointers already handed out stay as they are.
        return widestAllowed.exchange (widest);
    }

    const char* getName (LaneSet set) noexcept
    {
        switch (set)
        {
            case LaneSet::portable: return "portable";
            case LaneSet::neon: return "NEON";
            case LaneSet::sse2: return "SSE2";
            case LaneSet::avx2: return "AVX2";
            case LaneSet::avx512: return "AVX512";
        }

        return "";
    }

    TapRenderFunction tapRenderer ([[maybe_unused]] LaneSet set) noexcept
    {
        jassert (isAvailable (set));

#if KESTRANE_HAS_AVX2_LANES
        // jassert does nothing in a release build, so the processor is checked here too: an avx512
        // request it cannot run falls through to SSE2.
        if (set == LaneSet::avx512 && processorWideSets().avx512)
            return renderTapsAvx512;

        if (set == LaneSet::avx2 && processorWideSets().avx2)
            return renderTapsAvx2;
#endif

#if KESTRANE_HAS_SSE2_LANES
        // Must follow the wide checks, since it takes every set but portable.
        if (set != LaneSet::portable)
            return renderTapsSse2;
#endif

#if KESTRANE_HAS_NEON_LANES
        if (set == LaneSet::neon)
            return renderTapsNeon;
#endif

        return renderTapsPortable;
    }

    DampingExponentialsFunction dampingExponentials ([[maybe_unused]] LaneSet set) noexcept
    {
        jassert (isAvailable (set));

#if KESTRANE_HAS_AVX2_LANES
        if (set == LaneSet::avx512 && processorWideSets().avx512)
            return dampingExponentialsAvx512;

        if (set == LaneSet::avx2 && processorWideSets().avx2)
            return dampingExponentialsAvx2;
#endif

        // Portable, SSE2 and NEON all share this one.
        return dampingExponentialsHere;
    }
}
