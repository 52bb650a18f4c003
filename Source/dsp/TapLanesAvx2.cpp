// Built with AVX2 enabled for this file alone: nothing here may run before the
// processor check in LaneSets.cpp has said yes. So this file includes only
// the kernel template and the lane types local to it (WideLanes.h).

#include "dsp/TapLanes.h"
#include "dsp/WideLanes.h"

void renderTapsAvx2 (const TapSegment& segment) noexcept
{
    // While Tone glides, segments are a few samples long: what is left after
    // the last eight goes four at a time before the scalar loop.
    auto rest = segment;
    rest.from = TapLanes<Octet>::renderLanes (segment);
    rest.from = TapLanes<Quad>::renderLanes (rest);
    TapLanes<Quad>::renderScalar (rest, rest.from);
}
