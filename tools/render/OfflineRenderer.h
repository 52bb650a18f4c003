#pragma once

#include "AudioFiles.h"
#include "RenderOptions.h"

#include <atomic>
#include <functional>

class KestraneAudioProcessor;

/** Runs the plug-in's processor over a file, as a host would: same buses,
    same parameters, the file's own sample rate, and writes the result in the
    format OUT's extension (or --type) names, resampled where that format
    cannot hold the file's rate or --rate asks for another. Files are read
    and written through libsndfile, block by block; "-" reads standard input
    or writes standard output. An output file only appears once everything
    has worked.
*/
class OfflineRenderer
{
public:
    enum class Outcome
    {
        done,
        badSettings,  // the command line asked for something that cannot be
        fileProblem,  // a file cannot be read or written, or its audio cannot be used
        interrupted
    };

    struct Result
    {
        Outcome outcome = Outcome::done;
        juce::String message;
    };

    /** The sample rates the plug-in is tested and supported at. */
    static constexpr double lowestSampleRate = 8000.0, highestSampleRate = 192000.0;

    /** A WAV output expected to pass this many bytes is opened as RF64 with
        libsndfile's automatic downgrade: it stays a WAV file unless it passes
        4 GiB. Smaller ones are plain WAV, which keeps cue points and loops.
    */
    static constexpr juce::int64 largestPlainWav = juce::int64 (1) << 31;

    explicit OfflineRenderer (RenderOptions options);
    ~OfflineRenderer();

    /** Renders. `progress` gets the fraction done (0 to 1) after every block and
        the length of the render in seconds of audio; `stopRequested` is checked
        between blocks; `warn` gets a line for each of the input's tags that
        could not be kept as it was, one about an input that holds less audio
        than its header announces (only what is there is rendered), and one
        about samples clipped at an integer output's full scale.
    */
    Result run (const std::function<void (double fraction, double seconds)>& progress,
                const std::atomic<bool>& stopRequested,
                const std::function<void (const juce::String& warning)>& warn = nullptr);

    /** The output being written (the renderer's own). */
    struct Output;

private:
    Result applySettings (KestraneAudioProcessor& processor) const;
    Result chooseOutputFormat();
    juce::int64 prepareProcessor (KestraneAudioProcessor& processor, const SF_INFO& info) const;
    Result prepareOutput (const AudioFiles::Input& input, juce::int64 tailLength, Output& output,
                          const std::function<void (const juce::String&)>& warn) const;
    Result selectProgram (KestraneAudioProcessor& processor) const;
    Result openInput (AudioFiles::Input& input) const;
    Result noAudioBehindHeader (juce::int64 announcedFrames, double rate) const;
    Result chooseOutputRate (const AudioFiles::Input& input, Output& output, const std::function<void (const juce::String&)>& warn) const;
    Result openOutput (const AudioFiles::Input& input, juce::int64 expectedFrames, Output& output) const;
    Result openOutputFile (SF_INFO& info, juce::int64 expectedFrames, Output& output) const;
    Result openStandardOutput (SF_INFO& info, Output& output) const;
    Result cannotOpenOutput (const SF_INFO& info) const;
    Result renderBlocks (KestraneAudioProcessor& processor, AudioFiles::Input& input, Output& output,
                         juce::int64 tailLength, juce::int64& framesRead,
                         const std::function<void (double fraction, double seconds)>& progress,
                         const std::atomic<bool>& stopRequested) const;
    Result cannotWrite (const Output& output) const;
    Result finishOutput (const AudioFiles::Input& input, juce::int64 framesRead, Output& output) const;
    void warnAfterRender (const AudioFiles::Input& input, juce::int64 framesRead, const Output& output,
                          const std::function<void (const juce::String&)>& warn) const;

    RenderOptions options;
    const AudioFiles::OutputFormat* outputFormat = nullptr;
};
