// Kestrane's LV2 bundle from this build and Ardour's a-reverb, the plainest
// reverb a Linux user has at hand, in one lilv host with the same buffers and
// the same seeded noise: 48 kHz stereo, every port at its default. Prints
// nanoseconds per stereo frame for each at each block length, and their ratio.
// Figures only: nothing is asserted.
//
//   KestraneLv2SideBySide [--seconds S] [--rounds R] [--runs N] [--blocks 64,512]
//                         [--only kestrane|a-reverb] [--bundle PATH]
//
// Each run renders S seconds of noise (default 10) in blocks; a round runs
// each plug-in N times (default 3) at each block length, the plug-ins one
// after the other; R rounds (default 3). The time is the thread's CPU time,
// so that a build running beside it on the other core counts as little as it
// can. --only runs one plug-in, for perf.

#include "Lv2Instance.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

using KestraneBenchmark::Lv2Instance;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr const char* kestraneUri = "urn:ferrowaudio:kestrane";
    constexpr const char* aReverbUri = "urn:ardour:a-reverb";
    constexpr const char* aReverbBundle = "a-reverb.lv2";

    struct Options
    {
        double seconds = 10.0;
        int rounds = 3, runs = 3;
        std::vector<int> blocks { 64, 512 };
        std::string only;
        std::string bundle = KESTRANE_LV2_BUNDLE;
    };

    struct Contender
    {
        std::string name, folder;
        const LilvPlugin* plugin = nullptr;
    };

    /** Seeded white noise at -12 dBFS, the same samples on every run and machine (a 64-bit LCG's top bits). */
    std::vector<std::vector<float>> noise (size_t frames)
    {
        std::vector<std::vector<float>> channels (2, std::vector<float> (frames));
        uint64_t state = 0x4b657374u;

        for (auto& channel : channels)
            for (auto& sample : channel)
            {
                state = state * 6364136223846793005u + 1442695040888963407u;
                sample = 0.25f * ((float) (state >> 40) / (float) (1u << 24) * 2.0f - 1.0f);
            }

        return channels;
    }

    double threadSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
    }

    std::string loadAverage()
    {
        std::ifstream file ("/proc/loadavg");
        std::string one, five, fifteen;
        file >> one >> five >> fifteen;
        return one + " " + five + " " + fifteen;
    }

    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        const auto middle = values.size() / 2;
        return values.size() % 2 != 0 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
    }

    /** Renders frames of the noise through the instance in blocks; returns CPU nanoseconds per stereo frame. */
    double render (Lv2Instance& instance, const std::vector<std::vector<float>>& input, size_t frames, int blockLength)
    {
        std::vector<float> left ((size_t) blockLength), right ((size_t) blockLength);
        float* outputs[] { left.data(), right.data() };
        const auto start = threadSeconds();

        for (size_t done = 0; done + (size_t) blockLength <= frames; done += (size_t) blockLength)
        {
            const float* inputs[] { input[0].data() + done, input[1].data() + done };
            instance.run (inputs, outputs, blockLength);
        }

        const auto rendered = (double) (frames / (size_t) blockLength * (size_t) blockLength);
        return (threadSeconds() - start) * 1.0e9 / rendered;
    }

    std::vector<std::string> searchPath()
    {
        const char* variable = std::getenv ("LV2_PATH");
        const char* home = std::getenv ("HOME");
        std::string path = variable != nullptr ? variable
                                               : std::string (home != nullptr ? home : "") + "/.lv2:/usr/local/lib/lv2:/usr/lib/lv2:/usr/lib/x86_64-linux-gnu/lv2";
        std::vector<std::string> folders;
        std::stringstream stream (path);

        for (std::string folder; std::getline (stream, folder, ':');)
            if (! folder.empty())
                folders.push_back (folder);

        return folders;
    }

    /** a-reverb's bundle, where an LV2 host looks; loaded alone, so no other copy of Kestrane comes with it. */
    Contender findAReverb (Lv2Instance::World& world)
    {
        for (const auto& folder : searchPath())
        {
            const auto bundle = folder + "/" + aReverbBundle;

            if (world.loadBundle (bundle))
                if (const auto* plugin = world.findPlugin (aReverbUri))
                    return { "a-reverb", bundle, plugin };
        }

        return {};
    }

    bool parse (int argc, char** argv, Options& options)
    {
        for (int i = 1; i + 1 < argc; i += 2)
        {
            const std::string name = argv[i], value = argv[i + 1];

            if (name == "--seconds")
                options.seconds = std::atof (value.c_str());
            else if (name == "--rounds")
                options.rounds = std::atoi (value.c_str());
            else if (name == "--runs")
                options.runs = std::atoi (value.c_str());
            else if (name == "--only")
                options.only = value;
            else if (name == "--bundle")
                options.bundle = value;
            else if (name == "--blocks")
            {
                options.blocks.clear();
                std::stringstream stream (value);

                for (std::string block; std::getline (stream, block, ',');)
                    options.blocks.push_back (std::atoi (block.c_str()));
            }
            else
                return false;
        }

        const auto valid = [] (int block)
        { return block > 0 && block <= 8192; };

        return argc % 2 == 1 && options.seconds > 0.0 && options.rounds > 0 && options.runs > 0
               && ! options.blocks.empty() && std::all_of (options.blocks.begin(), options.blocks.end(), valid);
    }

    std::string format (double value, const char* unit)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.2f%s", value, unit);
        return text;
    }
}

int main (int argc, char** argv)
{
    Options options;

    if (! parse (argc, argv, options))
    {
        std::fprintf (stderr, "usage: %s [--seconds S] [--rounds R] [--runs N] [--blocks 64,512] [--only kestrane|a-reverb] [--bundle PATH]\n", argv[0]);
        return 2;
    }

    Lv2Instance::World world;
    std::vector<Contender> contenders;

    if (options.only.empty() || options.only == "kestrane")
    {
        if (! world.loadBundle (options.bundle) || world.findPlugin (kestraneUri) == nullptr)
        {
            std::fprintf (stderr, "no Kestrane LV2 bundle at %s (build the Kestrane_LV2 target)\n", options.bundle.c_str());
            return 1;
        }

        contenders.push_back ({ "Kestrane", options.bundle, world.findPlugin (kestraneUri) });
    }

    if (options.only.empty() || options.only == "a-reverb")
    {
        if (auto aReverb = findAReverb (world); aReverb.plugin != nullptr)
            contenders.push_back (aReverb);
        else
            std::printf ("skipped: Ardour's a-reverb (%s) is not installed (Debian package ardour), so Kestrane runs alone\n", aReverbUri);
    }

    if (contenders.empty())
        return 0;

    const auto frames = (size_t) (options.seconds * sampleRate);
    const auto input = noise (frames);
    const auto maxBlock = *std::max_element (options.blocks.begin(), options.blocks.end());

    std::printf ("48 kHz stereo, ports at their defaults, %.0f s of seeded noise per run, rounds: %d of %d runs each; "
                 "thread CPU time, ns per stereo frame; load average before: %s\n",
                 options.seconds, options.rounds, options.runs, loadAverage().c_str());

    for (const auto& contender : contenders)
        std::printf ("  %s: %s\n", contender.name.c_str(), contender.folder.c_str());

    // One instance per plug-in and block length, warmed up with a second of noise.
    std::map<std::pair<size_t, int>, std::unique_ptr<Lv2Instance>> instances;

    for (size_t p = 0; p < contenders.size(); ++p)
        for (auto block : options.blocks)
        {
            auto instance = std::make_unique<Lv2Instance> (world, *contenders[p].plugin, sampleRate, maxBlock);

            if (! instance->isValid())
            {
                std::fprintf (stderr, "%s could not be instantiated with stereo audio ports\n", contenders[p].name.c_str());
                return 1;
            }

            render (*instance, input, std::min (frames, (size_t) sampleRate), block);
            instances[{ p, block }] = std::move (instance);
        }

    // All runs, and each round's ratio of the medians of its runs.
    std::map<std::pair<size_t, int>, std::vector<double>> times;
    std::map<int, std::vector<double>> ratios;

    for (int round = 0; round < options.rounds; ++round)
        for (auto block : options.blocks)
        {
            std::vector<double> roundMedians;

            for (size_t p = 0; p < contenders.size(); ++p)
            {
                std::vector<double> runs;

                for (int run = 0; run < options.runs; ++run)
                    runs.push_back (render (*instances[{ p, block }], input, frames, block));

                times[{ p, block }].insert (times[{ p, block }].end(), runs.begin(), runs.end());
                roundMedians.push_back (median (runs));
            }

            if (contenders.size() == 2)
                ratios[block].push_back (roundMedians[0] / roundMedians[1]);
        }

    std::printf ("\n|");

    for (auto block : options.blocks)
        std::printf (" | blocks of %d", block);

    std::printf (" |\n|---");

    for (size_t b = 0; b < options.blocks.size(); ++b)
        std::printf ("|---");

    std::printf ("|\n");

    for (size_t p = 0; p < contenders.size(); ++p)
    {
        std::printf ("| %s (LV2)", contenders[p].name.c_str());

        for (auto block : options.blocks)
            std::printf (" | %s", format (median (times[{ p, block }]), " ns").c_str());

        std::printf (" |\n");
    }

    if (contenders.size() == 2)
    {
        std::printf ("| Kestrane / a-reverb (median of the rounds' ratios)");

        for (auto block : options.blocks)
            std::printf (" | %s", format (median (ratios[block]), "").c_str());

        std::printf (" |\n");
    }

    std::printf ("\nload average after: %s\n", loadAverage().c_str());
    return 0;
}
