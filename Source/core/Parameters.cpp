#include "core/Parameters.h"
#include "dsp/RoomDesign.h"
#include "dsp/RoomSettings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Kestrane::Parameters
{
    namespace
    {
        constexpr float valueInterval = 0.0001f;

        struct SizeBand
        {
            const char* word;
            float lower, upper;
        };

        // A boundary belongs to the upper word; anything from 0.8 on (and NaN) is a hall.
        constexpr SizeBand sizeBands[] = { { "Tight", -1.0e9f, 0.2f },
                                           { "Small", 0.2f, 0.4f },
                                           { "Medium", 0.4f, 0.6f },
                                           { "Large", 0.6f, 0.8f },
                                           { "Hall", 0.8f, 1.0e9f } };

        const char* sizeWord (float value) noexcept
        {
            for (const auto& band : sizeBands)
                if (value < band.upper)
                    return band.word;

            return sizeBands[4].word;
        }

        /** Typed text split into an optional leading word, a number and a unit. */
        struct TypedValue
        {
            juce::String word;
            bool hasNumber = false;
            float number = 0.0f;
            juce::String unit;
        };

        bool startsNumber (juce::juce_wchar c) noexcept
        {
            return juce::CharacterFunctions::isDigit (c) || c == '-' || c == '+' || c == '.';
        }

        // Walks the text once with a character pointer: indexing a UTF-8 string
        // starts from its beginning every time, which made a long pasted text take
        // seconds per parameter.
        TypedValue splitTypedText (const juce::String& text)
        {
            TypedValue typed;
            const auto trimmed = text.trim();
            auto position = trimmed.getCharPointer();

            const auto wordStart = position;
            while (juce::CharacterFunctions::isLetter (*position))
                ++position;

            typed.word = juce::String (wordStart, position);
            position.incrementToEndOfWhitespace();

            if (position.isEmpty() || ! startsNumber (*position))
                return typed;

            if (*position == '+')
                ++position;

            const auto numberStart = position;
            while (startsNumber (*position))
                ++position;

            const juce::String numberText (numberStart, position);
            typed.hasNumber = numberText.containsAnyOf ("0123456789");
            typed.number = numberText.getFloatValue();
            typed.unit = juce::String (position).trim().toLowerCase();
            return typed;
        }

        float snapToInterval (float value) noexcept
        {
            return valueInterval * std::floor (value / valueInterval + 0.5f);
        }

    }

    //==============================================================================
    juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
    {
        using Range = juce::NormalisableRange<float>;
        using Attributes = juce::AudioParameterFloatAttributes;

        auto makeParameter = [] (const char* id, const char* name, Range range, float defaultValue, Attributes attributes)
        {
            return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, range, defaultValue, attributes);
        };

        std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;

        parameters.push_back (makeParameter (sizeId, "Size", Range (0.0f, 1.0f, valueInterval, 0.7f), RoomSettings {}.size,
                                             Attributes().withStringFromValueFunction (formatSize).withValueFromStringFunction (parseSize)));
        parameters.push_back (makeParameter (amountId, "Amount", Range (0.0f, 1.0f, valueInterval, 0.7f), RoomSettings {}.amount,
                                             Attributes().withStringFromValueFunction (formatPercent).withValueFromStringFunction (parsePercent)));
        parameters.push_back (makeParameter (densityId, "Density", Range (0.0f, 1.0f, valueInterval, 1.0f), RoomSettings {}.density,
                                             Attributes().withStringFromValueFunction (formatPercent).withValueFromStringFunction (parsePercent)));
        parameters.push_back (makeParameter (toneId, "Tone", Range (0.0f, 1.0f, valueInterval, 1.0f), RoomSettings {}.tone,
                                             Attributes().withStringFromValueFunction (formatTone).withValueFromStringFunction (parseTone)));
        parameters.push_back (makeParameter (outputGainId, "Output Gain", Range (-24.0f, 12.0f, 0.01f, 1.0f), 0.0f,
                                             Attributes().withStringFromValueFunction (formatOutputGain).withValueFromStringFunction (parseOutputGain).withLabel ("dB")));

        return { parameters.begin(), parameters.end() };
    }

    //==============================================================================
    juce::String formatSize (float value, int)
    {
        return juce::String (sizeWord (value)) + " " + juce::String (juce::roundToInt (value * 100.0f)) + "%";
    }

    juce::String formatPercent (float value, int)
    {
        return juce::String (juce::roundToInt (value * 100.0f)) + "%";
    }

    float toneFrequencyHz (float tone) noexcept
    {
        return RoomDesign::toneLawHz (tone);
    }

    juce::String formatTone (float value, int)
    {
        const auto hz = toneFrequencyHz (value);

        if (hz < 1000.0f)
            return juce::String (juce::roundToInt (hz)) + " Hz";

        return juce::String ((double) (hz / 1000.0f), 2) + " kHz";
    }

    juce::String formatOutputGain (float value, int)
    {
        auto rounded = std::round (value * 10.0f) / 10.0f;

        if (rounded == 0.0f)
            rounded = 0.0f;  // no "-0.0 dB"

        return juce::String (rounded >= 0.0f ? "+" : "") + juce::String ((double) rounded, 1) + " dB";
    }

    //==============================================================================
    float parseSize (const juce::String& text)
    {
        const auto typed = splitTypedText (text);

        if (! typed.hasNumber)
            return 0.0f;

        if (typed.word.isEmpty())
            return typed.unit.startsWith ("%") ? typed.number / 100.0f : typed.number;

        // "Tight 20%" is what a value just below 0.2 shows: keep the value inside the
        // word's band when the typed percentage only rounded across its edge.
        auto value = typed.number / 100.0f;

        for (const auto& band : sizeBands)
        {
            if (! typed.word.equalsIgnoreCase (band.word))
                continue;

            // One step in from each edge, so that the value survives the parameter's
            // own float round trip through its skewed range on the right side.
            const auto inBand = juce::jlimit (band.lower + valueInterval, band.upper - valueInterval, value);
            if (std::abs (inBand - value) <= 0.005f)
                value = inBand;
        }

        return value;
    }

    float parsePercent (const juce::String& text)
    {
        const auto typed = splitTypedText (text);

        if (! typed.hasNumber || typed.word.isNotEmpty())
            return 0.0f;

        return typed.unit.startsWith ("%") ? typed.number / 100.0f : typed.number;
    }

    float parseTone (const juce::String& text)
    {
        const auto typed = splitTypedText (text);

        if (! typed.hasNumber || typed.word.isNotEmpty())
            return 0.0f;

        const bool inKilohertz = typed.unit.startsWith ("khz") || typed.unit == "k";
        const bool inHertz = typed.unit.startsWith ("hz");

        if (! inKilohertz && ! inHertz)
            return typed.number;

        const auto hz = inKilohertz ? typed.number * 1000.0f : typed.number;
        auto tone = snapToInterval (juce::jlimit (0.0f, 1.0f, RoomDesign::toneForHz (hz)));

        // The text switches from Hz to kHz at 1000 Hz: stay on the side that was typed,
        // so "1000 Hz" reads back as 1000 Hz rather than 1.00 kHz.
        if (inHertz && toneFrequencyHz (tone) >= 1000.0f)
            tone -= valueInterval;
        else if (inKilohertz && toneFrequencyHz (tone) < 1000.0f)
            tone += valueInterval;

        return tone;
    }

    float parseOutputGain (const juce::String& text)
    {
        const auto typed = splitTypedText (text);

        if (! typed.hasNumber || typed.word.isNotEmpty())
            return 0.0f;

        return typed.number;
    }

    //==============================================================================
    std::optional<float> readUnlimited (const juce::String& parameterId, const juce::String& text)
    {
        const auto typed = splitTypedText (text);

        if (! typed.hasNumber)
            return {};

        const auto unitIsOneOf = [&typed] (std::initializer_list<const char*> units)
        {
            for (auto* unit : units)
                if (typed.unit == unit)
                    return true;

            return false;
        };

        const auto percentOrPlain = [&typed]
        { return typed.unit == "%" ? typed.number / 100.0f : typed.number; };

        if (parameterId == sizeId)
        {
            const bool knownWord = typed.word.isEmpty()
                                   || std::any_of (std::begin (sizeBands), std::end (sizeBands),
                                                   [&typed] (const SizeBand& band)
                                                   { return typed.word.equalsIgnoreCase (band.word); });

            if (! knownWord || ! unitIsOneOf ({ "", "%" }))
                return {};

            // After a word the number is always a percentage, as the knob reads it.
            return typed.word.isNotEmpty() ? typed.number / 100.0f : percentOrPlain();
        }

        if (typed.word.isNotEmpty())
            return {};

        if (parameterId == amountId || parameterId == densityId)
            return unitIsOneOf ({ "", "%" }) ? std::optional<float> (percentOrPlain()) : std::nullopt;

        if (parameterId == toneId)
        {
            if (unitIsOneOf ({ "khz", "k", "hz" }))
            {
                const auto hz = typed.unit == "hz" ? typed.number : typed.number * 1000.0f;
                return hz > 0.0f ? RoomDesign::toneForHz (hz) : -std::numeric_limits<float>::infinity();
            }

            return typed.unit.isEmpty() ? std::optional<float> (typed.number) : std::nullopt;
        }

        if (parameterId == outputGainId)
            return unitIsOneOf ({ "", "db" }) ? std::optional<float> (typed.number) : std::nullopt;

        return {};
    }
}
