#pragma once

#include "core/PerParameter.h"

#include <array>
#include <cstddef>

namespace Kestrane::Programs
{
    /** A program's value of one parameter. It has no default, so a program
        that leaves a parameter out does not compile (it would be 0 otherwise).
    */
    struct Value
    {
        constexpr Value (float given) noexcept
            : value (given)
        {
        }

        constexpr operator float() const noexcept { return value; }

        float value;
    };

    /** A factory program. Each parameter's value is given as its description's
        programValue says: Size, Amount, Density and Tone as normalised positions
        (what a host automates), the output gain in dB.
    */
    struct Program
    {
        const char* name;
        PerParameter<Value> values;
    };

    inline constexpr int numPrograms = 5;

    extern const std::array<Program, (std::size_t) numPrograms> bank;
}
