#pragma once

#include "core/PerParameter.h"

#include <array>
#include <cstddef>

namespace Kestrane::Programs
{
    /** A factory program. Each parameter's value is given as its description's
        programValue says: Size, Amount, Density and Tone as normalised positions
        (what a host automates), the output gain in dB.
    */
    struct Program
    {
        const char* name;
        PerParameter<float> values;
    };

    inline constexpr int numPrograms = 5;

    extern const std::array<Program, (std::size_t) numPrograms> bank;
}
