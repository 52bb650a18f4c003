#pragma once

// How many parameters and ports a host sees of the plug-in, counted from its
// parameter table, so that the host-level tests follow a new row of it.

// By its path: the host tests see none of the plug-in's other headers, and
// this one needs no framework.
#include "../../Source/core/PerParameter.h"

namespace KestraneTest
{
    /** The plug-in's own parameters, one per row of its parameter table, which
        a host lists first, in layout order. */
    inline constexpr int numOwnParameters = (int) Kestrane::numParameters;

    /** What a VST3 host lists: the plug-in's own parameters, then the bypass
        and program parameters that the framework's VST3 wrapper adds. */
    inline constexpr int numVst3Parameters = numOwnParameters + 2;
}
