#pragma once

#include <array>
#include <cstddef>

namespace Kestrane::Presets
{
    /** A factory program. Size, Amount, Density and Tone are normalised
        positions (what a host automates); the output gain is in dB.
    */
    struct Preset
    {
        const char* name;
        float size;
        float amount;
        float density;
        float tone;
        float outputGainDb;
    };

    inline constexpr int numPrograms = 5;

    extern const std::array<Preset, (std::size_t) numPrograms> bank;
}
