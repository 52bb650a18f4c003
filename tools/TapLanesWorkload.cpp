// The tap filters' kernel (dsp/TapLanes.h) alone, over a fixed workload on one
// lane type: stereo, sixteen taps, blocks of 512 samples, every tap fully on
// or every tap's ramp moving. scripts/count-arm64-instructions.sh counts what
// each lane type costs per sample on aarch64 with it; nothing here is timed.
//
//     KestraneTapLanesWorkload portable|vector steady|ramping BLOCKS
//
// "vector" is the build's four-wide vector type: NEON on aarch64, SSE2 on x86-64.
// Prints a sum of the output, so that the work cannot be left out.

#include "dsp/Lanes.h"
#include "dsp/TapLanes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
    using namespace Kestrane;

    constexpr int numTaps = TapSegment::numTaps, blockSize = 512, longestDelay = 4096;

    /** Delay lines of seeded noise, taps at fixed delays, filter settings as the room uses them. */
    struct Workload
    {
        std::vector<float> line[2], out[2], weights;
        const float* reads[2][numTaps] {};
        float fractions[numTaps], state[2][numTaps] {}, tapInput[numTaps], tapFeedback[numTaps], gains[numTaps];

        explicit Workload (bool ramping)
        {
            unsigned seed = 1;
            const auto noise = [&seed]
            {
                seed = seed * 1664525u + 1013904223u;
                return (float) (seed >> 8) / 16777216.0f - 0.5f;
            };

            for (int c = 0; c < 2; ++c)
            {
                line[c].resize (longestDelay + blockSize);
                out[c].resize (blockSize);

                for (auto& x : line[c])
                    x = noise();
            }

            for (int i = 0; i < numTaps; ++i)
            {
                for (int c = 0; c < 2; ++c)
                    reads[c][i] = line[c].data() + longestDelay - 200 * i - 37 * c;

                fractions[i] = 0.5f + noise();
                tapFeedback[i] = 0.3f + 0.02f * (float) i;
                tapInput[i] = 1.0f - tapFeedback[i];
                gains[i] = 0.5f - 0.025f * (float) i;
            }

            weights.assign ((size_t) (ramping ? blockSize * numTaps : numTaps), 1.0f);

            if (ramping)
                for (size_t n = 0; n < weights.size(); ++n)
                    weights[n] = (float) n / (float) weights.size();
        }

        TapSegment segment (bool ramping)
        {
            TapSegment s { {}, 2, tapInput, tapFeedback, weights.data(), ramping ? numTaps : 0, 0, blockSize };

            for (int c = 0; c < 2; ++c)
                s.channels[c] = { reads[c], fractions, gains, state[c], out[c].data() };

            return s;
        }
    };

    template <typename Vec>
    double run (bool ramping, int blocks)
    {
        Workload workload (ramping);
        double sum = 0.0;

        for (int b = 0; b < blocks; ++b)
        {
            TapLanes<Vec>::render (workload.segment (ramping));

            for (int c = 0; c < 2; ++c)
                sum += workload.out[c][(size_t) (b % blockSize)];
        }

        return sum;
    }
}

int main (int argc, char** argv)
{
    if (argc != 4 || (std::strcmp (argv[1], "portable") != 0 && std::strcmp (argv[1], "vector") != 0)
        || (std::strcmp (argv[2], "steady") != 0 && std::strcmp (argv[2], "ramping") != 0))
    {
        std::fprintf (stderr, "usage: KestraneTapLanesWorkload portable|vector steady|ramping BLOCKS\n");
        return 2;
    }

    const bool ramping = std::strcmp (argv[2], "ramping") == 0;
    const auto blocks = std::atoi (argv[3]);
    const auto sum = std::strcmp (argv[1], "portable") == 0 ? run<Lanes::Portable> (ramping, blocks) : run<Lanes::Baseline> (ramping, blocks);
    std::printf ("%d blocks of %d stereo samples, sum %g\n", blocks, blockSize, sum);
    return 0;
}
