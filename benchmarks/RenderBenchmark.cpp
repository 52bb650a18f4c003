// kestrane-render's whole job on one minute of stereo 48 kHz audio: read the
// file, run the processor, write the result (both through libsndfile). Reported as the time of one render
// (each iteration is one minute of audio) and as a real-time factor, per file type; with and without
// resampling; and a batch of eight such files, one job and two at a time.

#include "BatchRenderer.h"
#include "OfflineRenderer.h"
#include "ProgressBar.h"

#include "BenchmarkSignals.h"

#include <vector>

using namespace KestraneBenchmark;

namespace
{
    constexpr int minuteOfFrames = 60 * 48000;

    /** A minute of stereo noise in the given file type, written once per run. */
    juce::File minuteFile (const juce::String& extension, int bits)
    {
        static juce::TemporaryFile folder;
        folder.getFile().createDirectory();
        const auto file = folder.getFile().getChildFile ("minute-" + juce::String (bits) + extension);

        if (! file.existsAsFile())
        {
            SF_INFO info {};
            info.samplerate = (int) sampleRate;
            info.channels = 2;
            info.format = (extension == ".flac" ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | (bits == 32 ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24);
            AudioFiles::Handle sound (sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info));
            const auto noise = noiseBlock (minuteOfFrames, 5);
            std::vector<float> interleaved ((size_t) minuteOfFrames * 2);
            for (int i = 0; i < minuteOfFrames; ++i)
                for (int channel = 0; channel < 2; ++channel)
                    interleaved[(size_t) (2 * i + channel)] = noise.getSample (channel, i);
            sf_writef_float (sound.get(), interleaved.data(), minuteOfFrames);
        }

        return file;
    }

    void renderMinute (benchmark::State& state, const juce::String& extension, int bits, bool heaviest, int outputRate = 0)
    {
        RenderOptions options;
        options.input = minuteFile (extension, bits);
        options.output = options.input.getSiblingFile ("rendered" + extension);
        options.inputName = options.input.getFileName();
        options.outputName = options.output.getFileName();

        if (heaviest)
            options.values = { { "size", "1" }, { "density", "1" } };

        options.outputRate = outputRate;
        const std::atomic<bool> neverStop { false };

        for (auto _ : state)
        {
            OfflineRenderer renderer (options);
            const auto result = renderer.run (nullptr, neverStop);

            if (result.outcome != OfflineRenderer::Outcome::done)
                state.SkipWithError (result.message.toRawUTF8());
        }

        reportFrames (state, (double) state.iterations() * minuteOfFrames);
    }
}

BENCHMARK_CAPTURE (renderMinute, wav_float32_default, juce::String (".wav"), 32, false)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (renderMinute, wav_int24_default, juce::String (".wav"), 24, false)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (renderMinute, wav_int24_sixteen_taps, juce::String (".wav"), 24, true)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (renderMinute, flac_int24_default, juce::String (".flac"), 24, false)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (renderMinute, wav_int24_resampled_to_44100, juce::String (".wav"), 24, false, 44100)->Unit (benchmark::kMillisecond)->UseRealTime();

namespace
{
    /** Eight one-minute files into a folder, `state.range (0)` at a time, by
        the kestrane-render the build made (one process per file, as a user's
        batch runs). */
    void renderBatchOfEight (benchmark::State& state)
    {
        const auto minute = minuteFile (".wav", 24);
        const auto folder = minute.getSiblingFile ("batch");
        folder.createDirectory();

        RenderOptions options;
        for (int i = 0; i < 8; ++i)
        {
            const auto input = folder.getChildFile ("take-" + juce::String (i) + ".wav");
            if (! input.existsAsFile())
                minute.copyFileTo (input);
            options.inputs.add (input);
            options.inputNames.add (input.getFullPathName());
        }

        options.outputDirectory = folder.getChildFile ("out");
        options.outputDirectoryName = options.outputDirectory.getFullPathName();
        options.jobs = (int) state.range (0);
        const std::atomic<bool> neverStop { false };

        for (auto _ : state)
        {
            BatchRenderer batch (options, juce::File (KESTRANE_RENDER_BINARY));
            ProgressBar silent (stderr, false);

            if (batch.plan().isNotEmpty() || batch.makeFolder().isNotEmpty() || batch.run (stderr, silent, neverStop) != 0)
                state.SkipWithError ("the batch failed");
        }

        reportFrames (state, (double) state.iterations() * 8 * minuteOfFrames);
    }
}

BENCHMARK (renderBatchOfEight)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (2);
