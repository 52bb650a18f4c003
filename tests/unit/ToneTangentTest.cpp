#include "dsp/ToneTangent.h"

#include "dsp/FloatBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>

// The tone filter's tangent must give the x86-64 C library's bits on every
// machine: the golden renders were made with them. On x86-64 Linux the test
// compares it with the C library argument by argument; elsewhere (aarch64 under
// qemu in scripts/test-arm64.sh) with a digest of the C library's results,
// which the x86-64 run checks on every pass, so it cannot go stale unnoticed.

using Kestrane::bitsOf;
using Kestrane::fromBits;

namespace
{
    // Every argument the tone filter can give: pi * cutoff / rate from 20 Hz at
    // far beyond any real rate (below 2^-13 the method changes course) up to
    // the highest cutoff, 0.45 times the rate, with a few ulps of margin.
    constexpr float lowestArgument = 0x1p-14f;
    const float highestArgument = 0.45f * 3.14159265f * 1.000001f;

    // FNV-1a over the result bits of the x86-64 C library's tanf (Debian 12,
    // GNU C library 2.36) for every float from lowestArgument to highestArgument.
    constexpr uint64_t x86LibraryDigest = 0x763d9c6fd09000b0ull;

    constexpr bool comparesWithTheLibraryHere =
#if defined(__x86_64__) && defined(__GLIBC__)
        true;
#else
        false;
#endif
}

TEST (ToneTangent, GivesTheX86CLibraryBitsOverEveryToneFilterArgument)
{
    uint64_t digest = 0xcbf29ce484222325ull;
    uint64_t arguments = 0, differing = 0;
    std::ostringstream firstDifferences;

    for (auto bits = bitsOf (lowestArgument); bits <= bitsOf (highestArgument); ++bits)
    {
        const auto x = fromBits (bits);
        const auto ours = bitsOf (Kestrane::toneTangent (x));

        for (int byte = 0; byte < 4; ++byte)
            digest = (digest ^ ((ours >> (8 * byte)) & 0xff)) * 0x100000001b3ull;

        ++arguments;

        if (comparesWithTheLibraryHere && ours != bitsOf (std::tan (x)) && differing++ < 5)
            firstDifferences << std::hexfloat << "  tan (" << x << "): " << fromBits (ours)
                             << ", the C library " << std::tan (x) << "\n";
    }

    EXPECT_EQ (differing, 0u) << "of " << arguments << " arguments; the first:\n"
                              << firstDifferences.str();
    EXPECT_EQ (digest, x86LibraryDigest) << "over " << arguments << " arguments";
}

TEST (ToneTangent, OutsideTheToneRangeIsTheCLibrarys)
{
    for (const auto x : { -0.5f, -0.0f, 2.4f, 3.0f, 100.0f, 1.0e30f })
        EXPECT_EQ (bitsOf (Kestrane::toneTangent (x)), bitsOf (std::tan (x))) << x;

    EXPECT_TRUE (std::isnan (Kestrane::toneTangent (std::nanf (""))));
    EXPECT_EQ (bitsOf (Kestrane::toneTangent (0.0f)), bitsOf (0.0f));
}
