#include "dsp/RoomDesign.h"
#include "dsp/SampleScan.h"
#include "dsp/TapTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

// The sound's float functions must give the correctly rounded float, so that
// every machine and C library gives the same bits. The reference here is the
// function in long double (x86-64's 64-bit significand, aarch64's 113-bit),
// rounded to float: eleven or more bits beyond double, so a case where double
// rounds to the wrong float shows. Each range is every argument the engine can
// pass, taken every STRIDE-th float (tools/LibmSweep.cpp takes every one,
// and all sixteen taps' gains).

using Kestrane::bitsOf;
using Kestrane::fromBits;
using namespace Kestrane::RoomDesign;

namespace
{
    struct RoundedCase
    {
        const char* name;
        float lowest, highest;
        uint32_t stride;
        std::function<float (float)> ours;
        std::function<long double (long double)> exact;
    };

    constexpr float highestRate = 192000.0f;
    const auto highestCutoffShare = (float) highestCutoffOfSampleRate;

    const RoundedCase roundedCases[] {
        { "tone filter tangent", pi* lowestCutoffHz / highestRate, highestCutoffShare* pi * 1.000001f, 1,
          [] (float x)
          { return roundedTan (x); },
          [] (long double x)
          { return std::tan (x); } },
        { "damping exponential", minusTwoPi* highestCutoffShare, minusTwoPi * 10.0f / highestRate, 109,
          [] (float x)
          { return roundedExp (x); },
          [] (long double x)
          { return std::exp (x); } },
        { "tone law power", 0.0f, 1.0f, 1021,
          [] (float t)
          { return roundedPow (toneLawSpan, t); },
          [] (long double t)
          { return std::pow ((long double) toneLawSpan, t); } },
        { "loudest tap gain", 0.5f, 1.0f, 61,
          [] (float e)
          { return roundedPow (Kestrane::TapTable::tapLevels.front(), e); },
          [] (long double e)
          { return std::pow ((long double) Kestrane::TapTable::tapLevels.front(), e); } },
        { "quietest tap gain", 0.5f, 1.0f, 61,
          [] (float e)
          { return roundedPow (Kestrane::TapTable::tapLevels.back(), e); },
          [] (long double e)
          { return std::pow ((long double) Kestrane::TapTable::tapLevels.back(), e); } },
    };

    // Floats in order, one step apart, both ends included (the ranges hold floats of one sign).
    void forEachFloat (float lowest, float highest, uint32_t stride, const std::function<void (float)>& visit)
    {
        const auto from = std::min (bitsOf (lowest), bitsOf (highest));
        const auto to = std::max (bitsOf (lowest), bitsOf (highest));

        for (auto bits = from; bits <= to && bits >= from; bits += stride)
            visit (fromBits (bits));
    }
}

TEST (RoundedMaths, EachFunctionGivesTheCorrectlyRoundedFloatOverTheEnginesArguments)
{
    for (const auto& c : roundedCases)
    {
        uint64_t arguments = 0, differing = 0;
        std::ostringstream firstDifferences;

        forEachFloat (c.lowest, c.highest, c.stride,
                      [&] (float x)
                      {
                          ++arguments;
                          const auto ours = c.ours (x);
                          const auto exact = (float) c.exact ((long double) x);

                          if (bitsOf (ours) != bitsOf (exact) && differing++ < 5)
                              firstDifferences << std::hexfloat << "  (" << x << "): " << ours << ", correctly rounded " << exact << "\n";
                      });

        EXPECT_GT (arguments, 10000u) << c.name;
        EXPECT_EQ (differing, 0u) << c.name << ", of " << arguments << " arguments; the first:\n"
                                  << firstDifferences.str();
    }
}

TEST (RoundedMaths, AgreesWithTheLibraryWhereTheResultIsExact)
{
    EXPECT_EQ (bitsOf (roundedTan (0.0f)), bitsOf (0.0f));
    EXPECT_EQ (roundedExp (0.0f), 1.0f);
    EXPECT_EQ (roundedPow (80.0f, 0.0f), 1.0f);
    EXPECT_EQ (roundedPow (80.0f, 1.0f), 80.0f);
    EXPECT_EQ (roundedPow (0.25f, 0.5f), 0.5f);
    EXPECT_TRUE (std::isnan (roundedTan (std::nanf (""))));
    EXPECT_TRUE (std::isnan (roundedExp (std::nanf (""))));
}

// The one argument of the tap gains that lies nearer to halfway between two
// floats than an ulp of double (found by tools/LibmSweep.cpp): there the
// double power rounds to the float below on this machine's C library, and the
// long double one decides for the float above, the correctly rounded one.
TEST (RoundedMaths, AnArgumentNearHalfwayIsDecidedInLongDouble)
{
    const auto level = Kestrane::TapTable::tapLevels[9];
    const auto exponent = 0x1.126702p-1f;

    EXPECT_TRUE (Rounding::isNearHalfway (std::pow ((double) level, (double) exponent)));
    EXPECT_EQ (bitsOf (roundedPow (level, exponent)), bitsOf ((float) std::pow ((long double) level, (long double) exponent)));
    EXPECT_EQ (bitsOf (roundedPow (level, exponent)), bitsOf (0x1.392e5ap-2f));
}
