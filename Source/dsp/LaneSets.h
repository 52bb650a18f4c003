#pragma once

#include "dsp/TapLanes.h"

namespace Kestrane
{
    /** The instruction sets the tap filters can run on. Every one renders the same bits. */
    enum class LaneSet
    {
        portable,  // four plain floats: what a processor without SSE2 or NEON runs
        neon,      // four lanes, every aarch64 processor
        sse2,      // four lanes, every x86-64 processor
        avx2,      // eight lanes, x86-64 processors that have AVX2 (checked at run time)
        avx512     // sixteen lanes, x86-64 processors that have AVX-512 (checked at run time)
    };

    namespace LaneSets
    {
        /** Every set a build can have, narrowest first (isAvailable says which this one runs). */
        inline constexpr LaneSet all[] { LaneSet::portable, LaneSet::neon, LaneSet::sse2, LaneSet::avx2, LaneSet::avx512 };

        /** Whether this build has the lane set and this processor can run it. */
        bool isAvailable (LaneSet) noexcept;

        /** The widest available set, no wider than limitTo() allows; what a new engine starts with. */
        LaneSet preferred() noexcept;

        /** Keeps engines created from now on to the given set or narrower, and
            returns the limit it replaces: lets a benchmark put a whole plug-in
            on one path. */
        LaneSet limitTo (LaneSet widest) noexcept;

        const char* getName (LaneSet) noexcept;

        /** The tap renderer for an available set. */
        TapRenderFunction tapRenderer (LaneSet) noexcept;
    }
}
