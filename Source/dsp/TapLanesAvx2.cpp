// Built with AVX2 enabled for this file alone: nothing here may run before the
// processor check in LaneSets.cpp has said yes. So this file includes only
// the kernel template and the lane types, which each unit compiles for itself.

#include "dsp/Lanes.h"
#include "dsp/RoomDesign.h"
#include "dsp/TapLanes.h"

namespace Kestrane
{
    using namespace Lanes;

    void renderTapsAvx2 (const TapSegment& segment) noexcept
    {
        // A segment ends where a run or a Size fade does: what is left after the
        // last eight goes four at a time before the scalar loop.
        auto rest = segment;
        rest.from = TapLanes<Avx2>::renderLanes (segment);

        if (rest.from == rest.to)
            return;

        rest.from = TapLanes<Sse2>::renderLanes (rest);
        TapLanes<Sse2>::renderScalar (rest, rest.from);
    }

    void dampingExponentialsAvx2 (const float (&exponents)[TapSegment::numTaps], float (&values)[TapSegment::numTaps]) noexcept
    {
        RoomDesign::Rounding::roundedExps (exponents, values);
    }
}
