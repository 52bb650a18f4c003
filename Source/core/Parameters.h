#pragma once

#include "core/PerParameter.h"
#include "core/TypedText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace Kestrane::Parameters
{
    /** How a factory program gives a parameter's value. */
    enum class ProgramValue
    {
        position,  // normalised, as a host automates it
        plain      // in the parameter's own unit
    };

    /** How an LV2 host's own control shows a parameter: its port carries the
        value in this unit, which reads as the editor's text does, and the
        plug-in converts between it and the plain value.
    */
    struct PortUnit
    {
        const char* lv2Unit;     // the unit's name in LV2's units extension ("pc", "hz", "db")
        float minimum, maximum;  // the port's range, in that unit
        bool logarithmic;        // whether a host should show the range on a logarithmic scale

        float (*fromPlain) (float plainValue);  // the port's value for a plain value
        float (*toPlain) (float portValue);     // the plain value for a port's value, not limited
    };

    /** Everything the plug-in, its programs, its editor and kestrane-render
        know of one parameter.
    */
    struct Description
    {
        /** The host's and the saved state's name for it, and the LV2 port
            symbol: saved projects and automation find the parameter by it.
        */
        const char* id;
        const char* name;
        float start, end, interval, skew;
        float defaultValue;
        const char* unit;  // the label a host shows beside the value; empty where the text carries its own

        /** The value text, from the plain value; the length limit is ignored. */
        juce::String (*toText) (float value, int maximumStringLength);

        /** The parameter's own rules on typed text (its words and units),
            after the shared reading: the plain value asked for, not limited
            to the range; empty when the text is not a value of this parameter.
        */
        std::optional<float> (*fromTypedText) (const TypedText& typed);

        ProgramValue programValue;
        PortUnit port;

        const char* renderOption;          // kestrane-render's option, "--size"
        const char* renderOptionArgument;  // the word for its value in --help
        const char* renderHelp;            // its --help description, one line or more
        const char* tooltip;               // the editor's tooltip over the knob
    };

    /** The parameters. */
    extern const PerParameter<Description> table;

    /** The parameter with this identifier, or nullptr. */
    const Description* find (const juce::String& id);

    /** Builds the host's parameters from the table, in layout order. */
    juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    /** The plain value typed text asks for, before the parameter limits it, for
        callers that must refuse a value out of range rather than limit it.
        Empty when the text is not a value of that parameter: no number, a word
        or a unit the parameter does not show. Tone typed in Hz or kHz gives the
        tone value of that frequency. A value box and a host's field read the
        same, limited to the range, and text that is no value as 0.
    */
    std::optional<float> readUnlimited (const Description& parameter, const juce::String& text);

    /** The same, by identifier; empty for an unknown identifier. */
    std::optional<float> readUnlimited (const juce::String& parameterId, const juce::String& text);

    /** Value texts. Each takes the plain value and ignores the length limit. */
    juce::String formatSize (float value, int maximumStringLength);
    juce::String formatPercent (float value, int maximumStringLength);
    juce::String formatTone (float value, int maximumStringLength);
    juce::String formatOutputGain (float value, int maximumStringLength);

    /** The Tone cutoff as the value text shows it: 200 Hz at 0, 16 kHz at 1. */
    float toneFrequencyHz (float tone) noexcept;

    /** The tone of a cutoff in Hz, on the parameter's steps, as typed text in Hz
        or kHz reads it; limited to 200 Hz to 16 kHz.
    */
    float toneForFrequency (float hz) noexcept;
}
