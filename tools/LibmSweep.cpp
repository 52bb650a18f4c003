// Sweeps the float functions the sound depends on over the arguments the
// plug-in can give them, and shows whether every machine gives the same bits:
//
//   KestraneLibmSweep [STRIDE [DUMP_FOLDER|- [FUNCTION]]]
//
// Every STRIDE-th float of each range is taken (1: every float). For each
// function it prints how many arguments it took, how many results differ from
// the correctly rounded float (the function in long double, rounded to float),
// how close the exact value comes to halfway between two floats (in ulps of
// double: a double function whose error is below that rounds to the correctly
// rounded float for every argument of the range, whichever C library it is),
// and a digest of the result bits. With DUMP_FOLDER it also writes each
// function's result bits there (NAME.bits, four bytes per argument), so that
// two machines' runs can be compared argument by argument
// (scripts/test-arm64.sh does). FUNCTION (a name from the first column) sweeps
// that one alone; "-" for the folder writes nothing.
//
// The room's own functions (RoomDesign's rounded ones) come first; the output
// gain's, which the processor takes from the C library's float functions
// through the framework, follow.
//
// Plain C++ and the C library only (with the design's own numbers, which are
// plain C++ too): it builds with any compiler for any machine.

#include "dsp/RoomDesign.h"
#include "dsp/SampleScan.h"
#include "dsp/TapTable.h"

#include <cinttypes>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using Kestrane::bitsOf;
using namespace Kestrane::RoomDesign;

namespace
{
    struct Sweep
    {
        const char* name;
        const char* what;
        float lowest, highest;                             // every float from lowest to highest, both included
        std::function<float (float)> inFloat;              // what the plug-in calls
        std::function<long double (long double)> exactly;  // the same function in long double
    };

    // The highest sample rate the plug-in is tested at.
    constexpr float highestRate = 192000.0f;
    constexpr auto highestCutoffOfRate = (float) highestCutoffOfSampleRate;

    // The tone filter's tangent argument, pi * cutoff / rate in float, from
    // the lowest cutoff at the highest rate up to the highest cutoff at any
    // rate (a few ulps of margin above).
    const float lowestTangent = pi * lowestCutoffHz / highestRate;
    const float highestTangent = highestCutoffOfRate * pi * 1.000001f;

    // The names stay alive with the sweeps.
    const std::vector<std::string> tapGainNames = []
    {
        std::vector<std::string> names;

        for (int tap = 0; tap < Kestrane::TapTable::numTaps; ++tap)
            names.push_back ("pow-tap" + std::to_string (tap));

        return names;
    }();

    Sweep tapGain (size_t tap)
    {
        const auto level = Kestrane::TapTable::tapLevels[tap];
        return { tapGainNames[tap].c_str(), "tap gain: pow (level, 1 - size / 2)", 0.5f, 1.0f,
                 [level] (float e)
                 { return roundedPow (level, e); },
                 [level] (long double e)
                 { return std::pow ((long double) level, e); } };
    }

    std::vector<Sweep> allSweeps()
    {
        std::vector<Sweep> sweeps {
            { "tan-tone", "tone filter: tan (pi * cutoff / rate)", lowestTangent, highestTangent,
              [] (float x)
              { return roundedTan (x); },
              [] (long double x)
              { return std::tan (x); } },
            { "pow-80", "tone law: pow (80, tone)", 0.0f, 1.0f,
              [] (float t)
              { return roundedPow (toneLawSpan, t); },
              [] (long double t)
              { return std::pow ((long double) toneLawSpan, t); } },
            { "exp-damping", "tap damping: exp (cutoff * -2 pi / rate)", minusTwoPi * highestCutoffOfRate, minusTwoPi * 10.0f / highestRate,
              [] (float y)
              { return roundedExp (y); },
              [] (long double y)
              { return std::exp (y); } },
            { "powf-10", "output gain (C library): pow (10, dB * 0.05) from -24 to +12 dB", -1.2f, 0.6f,
              [] (float g)
              { return std::pow (10.0f, g); },
              [] (long double g)
              { return std::pow (10.0L, g); } },
            { "logf-gain", "output gain glide (C library): log of gains from -24 to +12 dB", 0.063f, 3.99f,
              [] (float g)
              { return std::log (g); },
              [] (long double g)
              { return std::log (g); } },
        };

        for (size_t tap = 0; tap < (size_t) Kestrane::TapTable::numTaps; ++tap)
            sweeps.insert (sweeps.begin() + 3 + (long) tap, tapGain (tap));

        return sweeps;
    }

    // Floats in order as integers: negative ones below zero, each one step from the next.
    int64_t orderOf (float x)
    {
        const auto bits = bitsOf (x);
        return (bits & 0x80000000u) != 0 ? -(int64_t) (bits & 0x7fffffffu) : (int64_t) bits;
    }

    float floatOf (int64_t order)
    {
        return Kestrane::fromBits (order < 0 ? (uint32_t) -order | 0x80000000u : (uint32_t) order);
    }

    // How far an exact value lies from the nearest point halfway between two
    // floats, in ulps of double there. Halfway points are exact in long double.
    double ulpsFromHalfway (long double exact)
    {
        const auto nearest = (float) exact;
        const auto below = std::nextafter (nearest, -std::numeric_limits<float>::infinity());
        const auto above = std::nextafter (nearest, std::numeric_limits<float>::infinity());
        const auto halfwayBelow = ((long double) nearest + (long double) below) / 2;
        const auto halfwayAbove = ((long double) nearest + (long double) above) / 2;
        const auto distance = std::min (std::fabs (exact - halfwayBelow), std::fabs (exact - halfwayAbove));
        const auto asDouble = (double) exact;
        const auto ulp = std::nextafter (asDouble, std::numeric_limits<double>::infinity()) - asDouble;
        return (double) (distance / (long double) ulp);
    }

    struct Tally
    {
        long count = 0, notRounded = 0;
        double closestToHalfway = std::numeric_limits<double>::infinity();
        uint64_t digest = 14695981039346656037ull;  // FNV-1a over the result bits
    };

    void take (Tally& tally, float x, const Sweep& sweep, std::vector<uint32_t>& results)
    {
        const auto exact = sweep.exactly ((long double) x);
        const auto result = bitsOf (sweep.inFloat (x));
        tally.notRounded += result != bitsOf ((float) exact) ? 1 : 0;
        tally.closestToHalfway = std::min (tally.closestToHalfway, ulpsFromHalfway (exact));
        ++tally.count;

        for (int byte = 0; byte < 4; ++byte)
            tally.digest = (tally.digest ^ ((result >> (8 * byte)) & 0xffu)) * 1099511628211ull;

        results.push_back (result);
    }

    bool runSweep (const Sweep& sweep, long stride, const std::string& dumpFolder)
    {
        std::FILE* dump = nullptr;

        if (! dumpFolder.empty() && dumpFolder != "-")
        {
            const auto path = dumpFolder + "/" + sweep.name + ".bits";
            dump = std::fopen (path.c_str(), "wb");

            if (dump == nullptr)
            {
                std::perror (path.c_str());
                return false;
            }
        }

        Tally tally;
        std::vector<uint32_t> results;

        for (auto order = orderOf (sweep.lowest); order <= orderOf (sweep.highest); order += stride)
        {
            take (tally, floatOf (order), sweep, results);

            if (results.size() == 65536 || order + stride > orderOf (sweep.highest))
            {
                if (dump != nullptr)
                    std::fwrite (results.data(), sizeof (uint32_t), results.size(), dump);

                results.clear();
            }
        }

        if (dump != nullptr)
            std::fclose (dump);

        std::printf ("%-12s %11ld %8ld (%5.2f%%) %9.1f %016" PRIx64 "  [%a, %a] %s\n", sweep.name, tally.count,
                     tally.notRounded, 100.0 * (double) tally.notRounded / (double) tally.count, tally.closestToHalfway,
                     tally.digest, (double) sweep.lowest, (double) sweep.highest, sweep.what);
        return true;
    }
}

int main (int argc, char** argv)
{
    const long stride = argc > 1 ? std::atol (argv[1]) : 1;
    const std::string dumpFolder = argc > 2 ? argv[2] : "";
    const std::string only = argc > 3 ? argv[3] : "";

    if (stride < 1)
    {
        std::fprintf (stderr, "usage: %s [STRIDE [DUMP_FOLDER|- [FUNCTION]]]\n", argv[0]);
        return 2;
    }

    std::printf ("%-12s %11s %16s %9s %16s  %s\n", "function", "arguments", "not rounded", "halfway", "digest", "range");

    for (const auto& sweep : allSweeps())
        if ((only.empty() || only == sweep.name) && ! runSweep (sweep, stride, dumpFolder))
            return 1;

    return 0;
}
