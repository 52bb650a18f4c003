#pragma once

#include <cstdint>
#include <cstring>

namespace Kestrane
{
    /** The bit pattern of a float: what "the same bits" means wherever the sound is compared or sleeps. */
    inline uint32_t bitsOf (float x) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    }

    /** The float of a bit pattern. */
    inline float fromBits (uint32_t bits) noexcept
    {
        float x;
        std::memcpy (&x, &bits, sizeof (x));
        return x;
    }
}
