#pragma once

#include "RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>

class KestraneAudioProcessor;

/** Runs the plug-in's processor over a file, as a host would: same buses,
    same parameters, the file's own sample rate, and writes the result in the
    input's format. The output file only appears once everything has worked.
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

    /** The formats kestrane-render reads (and writes): WAV, AIFF and FLAC. */
    static void registerInputFormats (juce::AudioFormatManager& manager);

    explicit OfflineRenderer (RenderOptions options);
    ~OfflineRenderer();

    /** Renders. `progress` gets the fraction done (0 to 1) after every block and
        the length of the render in seconds of audio; `stopRequested` is checked
        between blocks; `warn` gets a line about an input that holds less audio
        than its header announces (only what is there is rendered).
    */
    Result run (const std::function<void (double fraction, double seconds)>& progress,
                const std::atomic<bool>& stopRequested,
                const std::function<void (const juce::String& warning)>& warn = nullptr);

private:
    Result applySettings (KestraneAudioProcessor& processor) const;
    Result selectProgram (KestraneAudioProcessor& processor) const;
    Result checkInput (const juce::AudioFormatReader& reader, juce::AudioFormat*& format) const;
    Result openInput (std::unique_ptr<juce::AudioFormatReader>& reader, juce::AudioFormat*& format);
    Result measureInput (const juce::AudioFormatReader& reader, juce::AudioFormat& format, juce::int64& inputLength,
                         const std::function<void (const juce::String&)>& warn) const;
    Result renderBlocks (KestraneAudioProcessor& processor, juce::AudioFormatReader& reader, juce::int64 inputLength,
                         juce::AudioFormatWriter& writer,
                         const std::function<void (double fraction, double seconds)>& progress,
                         const std::atomic<bool>& stopRequested) const;

    RenderOptions options;
    juce::AudioFormatManager formats;
};
