// Sweeps the C library's float functions that the sound depends on over the
// arguments the plug-in can give them, and shows which results one machine's
// C library gives and another's might not:
//
//   KestraneLibmSweep [STRIDE [DUMP_FOLDER|- [FUNCTION]]]
//
// Every STRIDE-th float of each range is taken (1: every float). For each
// function it prints how many arguments it took, how many results differ from
// the correctly rounded value (the function evaluated in double, then rounded
// to float: correct but for a rare double rounding), and a digest of the result
// bits. With DUMP_FOLDER it also writes each function's result bits there
// (NAME.bits, four bytes per argument), so that two machines' runs can be
// compared argument by argument (scripts/test-arm64.sh does).
// FUNCTION (a name from the first column) sweeps that one alone; "-" for the
// folder writes nothing.
//
// Plain C++ and the C library only (with the design's own numbers, which are
// plain C++ too): it builds with any compiler for any machine.

#include "dsp/FloatBits.h"
#include "dsp/RoomDesign.h"
#include "dsp/TapTable.h"

#include <cinttypes>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using Kestrane::bitsOf;

namespace
{
    struct Sweep
    {
        const char* name;
        const char* what;
        float lowest, highest;                    // every float from lowest to highest, both included
        std::function<float (float)> inFloat;     // what the plug-in calls
        std::function<double (double)> inDouble;  // the same function in double, for the correctly rounded value
    };

    using Kestrane::RoomDesign::minusTwoPi;
    using Kestrane::RoomDesign::pi;

    // The highest sample rate the plug-in is tested at.
    constexpr float highestRate = 192000.0f;
    constexpr auto highestCutoffOfRate = (float) Kestrane::RoomDesign::highestCutoffOfSampleRate;
    constexpr auto lowestCutoff = Kestrane::RoomDesign::lowestCutoffHz;
    constexpr auto toneLawSpan = Kestrane::RoomDesign::toneLawSpan;
    constexpr auto loudestTapLevel = Kestrane::TapTable::tapLevels[0];

    // The tone filter's tangent argument, pi * cutoff / rate in float, from
    // the lowest cutoff at the highest rate up to the highest cutoff at any
    // rate (a few ulps of margin above).
    const float lowestTangent = pi * lowestCutoff / highestRate;
    const float highestTangent = highestCutoffOfRate * pi * 1.000001f;

    const std::vector<Sweep> sweeps {
        { "tanf", "tone filter: tan (pi * cutoff / rate)", lowestTangent, highestTangent,
          [] (float x)
          { return std::tan (x); },
          [] (double x)
          { return std::tan (x); } },
        { "powf-80", "tone law: pow (80, tone)", 0.0f, 1.0f,
          [] (float t)
          { return std::pow (toneLawSpan, t); },
          [] (double t)
          { return std::pow ((double) toneLawSpan, t); } },
        { "powf-level", "tap gains: pow (0.5011872, 1 - size / 2), the loudest tap", 0.5f, 1.0f,
          [] (float e)
          { return std::pow (loudestTapLevel, e); },
          [] (double e)
          { return std::pow ((double) loudestTapLevel, e); } },
        { "powf-10", "output gain: pow (10, dB * 0.05) from -24 to +12 dB", -1.2f, 0.6f,
          [] (float g)
          { return std::pow (10.0f, g); },
          [] (double g)
          { return std::pow (10.0, g); } },
        { "expf-damping", "tap damping: exp (cutoff * -2 pi / rate)", minusTwoPi* highestCutoffOfRate, minusTwoPi * 10.0f / highestRate,
          [] (float y)
          { return std::exp (y); },
          [] (double y)
          { return std::exp (y); } },
        { "logf-gain", "output gain glide: log of gains from -24 to +12 dB", 0.063f, 3.99f,
          [] (float g)
          { return std::log (g); },
          [] (double g)
          { return std::log (g); } },
    };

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

    std::printf ("%-13s %12s %16s %16s  %s\n", "function", "arguments", "not rounded", "digest", "range");

    for (const auto& sweep : sweeps)
    {
        if (! only.empty() && only != sweep.name)
            continue;

        std::FILE* dump = nullptr;

        if (! dumpFolder.empty() && dumpFolder != "-")
        {
            const auto path = dumpFolder + "/" + sweep.name + ".bits";
            dump = std::fopen (path.c_str(), "wb");

            if (dump == nullptr)
            {
                std::perror (path.c_str());
                return 1;
            }
        }

        uint64_t digest = 14695981039346656037ull;  // FNV-1a over the result bits
        long count = 0, notRounded = 0;
        std::vector<uint32_t> buffer;

        for (auto order = orderOf (sweep.lowest); order <= orderOf (sweep.highest); order += stride)
        {
            const auto x = floatOf (order);
            const auto result = bitsOf (sweep.inFloat (x));
            const auto rounded = bitsOf ((float) sweep.inDouble ((double) x));
            notRounded += result != rounded ? 1 : 0;
            ++count;

            for (int byte = 0; byte < 4; ++byte)
                digest = (digest ^ ((result >> (8 * byte)) & 0xffu)) * 1099511628211ull;

            if (dump != nullptr)
            {
                buffer.push_back (result);

                if (buffer.size() == 65536)
                {
                    std::fwrite (buffer.data(), sizeof (uint32_t), buffer.size(), dump);
                    buffer.clear();
                }
            }
        }

        if (dump != nullptr)
        {
            std::fwrite (buffer.data(), sizeof (uint32_t), buffer.size(), dump);
            std::fclose (dump);
        }

        std::printf ("%-13s %12ld %8ld (%5.2f%%) %016" PRIx64 "  [%a, %a] %s\n", sweep.name, count, notRounded,
                     100.0 * (double) notRounded / (double) count, digest, (double) sweep.lowest, (double) sweep.highest, sweep.what);
    }

    return 0;
}
