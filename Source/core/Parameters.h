#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace Kestrane::Parameters
{
    /** Identifiers of the five host-automatable parameters, in layout order. */
    inline constexpr const char* sizeId = "size";
    inline constexpr const char* amountId = "amount";
    inline constexpr const char* densityId = "density";
    inline constexpr const char* toneId = "tone";
    inline constexpr const char* outputGainId = "outputGain";

    /** Builds Size, Amount, Density, Tone and Output Gain, in that order. */
    juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    /** Value texts. Each takes the plain value and ignores the length limit. */
    juce::String formatSize (float value, int maximumStringLength);
    juce::String formatPercent (float value, int maximumStringLength);
    juce::String formatTone (float value, int maximumStringLength);
    juce::String formatOutputGain (float value, int maximumStringLength);

    /** Readers for typed text. Each reads back every text its formatter makes,
        and reads a bare number as the plain value, as the framework would.
        Text without a number reads as 0; the parameter limits the result.
    */
    float parseSize (const juce::String& text);
    float parsePercent (const juce::String& text);
    float parseTone (const juce::String& text);
    float parseOutputGain (const juce::String& text);

    /** The plain value typed text asks for, before the parameter limits it, for
        callers that must refuse a value out of range rather than limit it.
        Empty when the text is not a value of that parameter: no number, a word
        or a unit the parameter does not show, or an unknown identifier. Tone
        typed in Hz or kHz gives the tone value of that frequency.
    */
    std::optional<float> readUnlimited (const juce::String& parameterId, const juce::String& text);

    /** The Tone cutoff as the value text shows it: 200 Hz at 0, 16 kHz at 1. */
    float toneFrequencyHz (float tone) noexcept;
}
