#include "ToneTangent.h"
#include "dsp/FloatBits.h"

#include <cmath>
#include <cstdint>

// The method is the classic float tangent of fdlibm (Sun Microsystems, freely
// distributable), as the GNU C library builds it: a reduction by pi / 2 in
// double, then an odd polynomial in float on [-pi/4, pi/4], with the identity
// tan (pi/4 - x) = (1 - tan x) / (1 + tan x) above 0.6744 and a careful
// -1 / tan for the other half of the period. The constants are the float
// values of that method, written bit for bit.
namespace
{
    using Kestrane::fromBits;

    // The method reads the bits as a signed word, as fdlibm does.
    int32_t signedBitsOf (float x) noexcept { return (int32_t) Kestrane::bitsOf (x); }

    // Bit patterns of |x| where the method changes course.
    constexpr int32_t belowTwoToMinus13 = 0x39000000;
    constexpr int32_t aboveQuarterPi = 0x3f490fda;  // largest float <= pi/4 (fdlibm: "ix <= 0x3f490fda")
    constexpr int32_t nearQuarterPi = 0x3f2ca140;   // 0.6744: from here tan (pi/4 - x) is more accurate
    constexpr int32_t threeQuarterPi = 0x4016cbe4;  // 3 pi / 4: one reduction by pi / 2 suffices below

    constexpr float quarterPiHigh = 0x1.921fb4p-1f;
    constexpr float quarterPiLow = 0x1.4442dp-25f;
    constexpr double halfPi = 0x1.921fb54442d18p0;

    // Odd terms of the series, x^3 to x^27.
    constexpr float t0 = 0x1.555556p-2f, t1 = 0x1.111112p-3f, t2 = 0x1.ba1ba2p-5f,
                    t3 = 0x1.664f48p-6f, t4 = 0x1.226e3ep-7f, t5 = 0x1.d6d22cp-9f,
                    t6 = 0x1.7dbc9p-10f, t7 = 0x1.344d9p-11f, t8 = 0x1.026f72p-12f,
                    t9 = 0x1.47e88ap-14f, t10 = 0x1.2b80f4p-14f, t11 = -0x1.375cbep-16f,
                    t12 = 0x1.b2a708p-16f;

    /** tan (x + y) for |x + y| <= pi/4 (y the low part of a reduced argument)
        when sign is 1, -1 / tan (x + y) when sign is -1. */
    float kernel (float x, float y, int sign) noexcept
    {
        const auto hx = signedBitsOf (x);
        const auto ix = hx & 0x7fffffff;

        if (ix < belowTwoToMinus13 && (int) x == 0)
        {
            if ((ix | (sign + 1)) == 0)
                return 1.0f / std::fabs (x);

            return sign == 1 ? x : -1.0f / x;
        }

        // tan (pi/4 - x) is computed here from then on, and turned back at the end.
        const auto negative = hx < 0;
        const auto nearQuarter = ix >= nearQuarterPi;
        const auto signOfX = 1 - ((hx >> 30) & 2);

        if (nearQuarter)
        {
            if (negative)
            {
                x = -x;
                y = -y;
            }

            const auto high = quarterPiHigh - x;
            const auto low = quarterPiLow - y;
            x = high + low;
            y = 0.0f;

            if (std::fabs (x) < 0x1p-13f)
                return (float) (signOfX * sign) * (1.0f - (float) (2 * sign) * x);
        }

        const auto z = x * x;
        auto w = z * z;
        // x^5 (t1 + ...) split into the terms of even and odd powers of z, as two shorter chains.
        auto r = t1 + w * (t3 + w * (t5 + w * (t7 + w * (t9 + w * t11))));
        auto v = z * (t2 + w * (t4 + w * (t6 + w * (t8 + w * (t10 + w * t12)))));
        auto s = z * x;
        r = y + z * (s * (r + v) + y);
        r += t0 * s;
        w = x + r;

        if (nearQuarter)
        {
            v = (float) sign;
            return (float) signOfX * (v - 2.0f * (x - (w * w / (w + v) - r)));
        }

        if (sign == 1)
            return w;

        // -1 / (x + r) with the division's error kept small: both w and its
        // reciprocal cut to 12 bits, the rest carried separately.
        const auto wHigh = fromBits (Kestrane::bitsOf (w) & 0xfffff000u);
        v = r - (wHigh - x);
        const auto a = -1.0f / w;
        const auto t = fromBits (Kestrane::bitsOf (a) & 0xfffff000u);
        s = 1.0f + t * wHigh;
        return t + a * (s + t * v);
    }
}

namespace Kestrane
{
    float toneTangent (float x) noexcept
    {
        const auto ix = signedBitsOf (x);

        if (ix < 0 || ix >= threeQuarterPi)
            return std::tan (x);

        if (ix <= aboveQuarterPi)
            return kernel (x, 0.0f, 1);

        // One step of pi / 2, in double; tan (x) = -1 / tan (x - pi/2).
        const auto reduced = (double) x - halfPi;
        const auto high = (float) reduced;
        const auto low = (float) (reduced - (double) high);
        return kernel (high, low, -1);
    }
}
