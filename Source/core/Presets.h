#pragma once

#include <array>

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

    extern const std::array<Preset, 5> bank;
}
