// Built with AVX-512 enabled for this file alone: nothing here may run before
// the processor check in LaneSets.cpp has said yes. So this file includes only
// the kernel template and the lane types, which each unit compiles for itself.

#include "dsp/Lanes.h"
#include "dsp/RoomDesign.h"
#include "dsp/TapLanes.h"

namespace Kestrane
{
    using namespace Lanes;

    void renderTapsAvx512 (const TapSegment& segment) noexcept
    {
        // What is left after the last sixteen samples goes eight, then four at a
        // time before the scalar loop (a segment ends where a run or a Size fade does).
        // A segment that holds only whole sixteens (every run at a usual block size)
        // stops there, before the narrower kernels' setting up.
        auto rest = segment;
        rest.from = TapLanes<Avx512>::renderLanes (segment);

        if (rest.from == rest.to)
            return;

        rest.from = TapLanes<Avx2>::renderLanes (rest);
        rest.from = TapLanes<Sse2>::renderLanes (rest);
        TapLanes<Sse2>::renderScalar (rest, rest.from);
    }

    void dampingExponentialsAvx512 (const float (&exponents)[TapSegment::numTaps], float (&values)[TapSegment::numTaps]) noexcept
    {
        RoomDesign::Rounding::roundedExps (exponents, values);
    }
}
