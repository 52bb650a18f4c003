/*
 * Holds one table row per parameter and derives from it the host's parameters, their value texts
 * and the reading of typed text. readUnlimited splits the text into word, number and unit, then
 * hands the pieces to the row's own reader, which returns a plain value or nothing. Readers do not
 * limit to the range, so a caller can tell a value out of range from text that is no value. Size
 * and Tone read with the same bands and the same law that their texts are made from.
 */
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
        // The step of the four parameters that run from 0 to 1, a hundredth of a percent. The
        // readers use it too, to stay one step inside a size band and to put a tone on the grid.
        constexpr float valueInterval = 0.0001f;

        // A size word and its range of plain values. The outermost limits lie far outside 0 to 1,
        // so "Hall 150%" stays 1.5 and the caller can refuse or limit it.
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

        // The bands are in rising order, so the first upper limit above the value decides: 0.2 is
        // not below 0.2 and goes on to Small.
        const char* sizeWord (float value) noexcept
        {
            for (const auto& band : sizeBands)
                if (value < band.upper)
                    return band.word;

            // NaN gets here because it compares false with each limit.
            return std::end (sizeBands)[-1].word;
        }

        const SizeBand* sizeBandNamed (const juce::String& word) noexcept
        {
            for (const auto& band : sizeBands)
                if (word.equalsIgnoreCase (band.word))
                    return &band;

            return nullptr;
        }

        // Nearest step, with halves going up: 0.12346 is 1234.6 steps, plus a half floors to 1235,
        // giving 0.1235.
        float snapToInterval (float value) noexcept
        {
            return valueInterval * std::floor (value / valueInterval + 0.5f);
        }

        /** A bare number is the plain value; with "%" a percentage. */
        std::optional<float> readPercentOrPlain (const TypedText& typed)
        {
            if (typed.word.isNotEmpty() || ! typed.unitIsOneOf ({ "", "%" }))
                return {};

            // "35%" gives 0.35, but a bare "35" gives 35, far above the range and left for the
            // caller to refuse or limit.
            return typed.unit == "%" ? typed.number / 100.0f : typed.number;
        }

        /** A size word ("Hall 86%") makes the number a percentage. */
        std::optional<float> readSize (const TypedText& typed)
        {
            if (typed.word.isEmpty())
                return readPercentOrPlain (typed);

            const auto* band = sizeBandNamed (typed.word);

            if (band == nullptr || ! typed.unitIsOneOf ({ "", "%" }))
                return {};

            // "Tight 20%" is what a value just below 0.2 shows: keep the value inside the
            // word's band when the typed percentage only rounded across its edge. One step
            // in from each edge, so that the value survives the parameter's own float round
            // trip through its skewed range on the right side.
            const auto value = typed.number / 100.0f;
            const auto inBand = juce::jlimit (band->lower + valueInterval, band->upper - valueInterval, value);
            // Half a percent is the most that rounding to whole percents can move a value. "Tight
            // 20%" clamps to 0.1999, a move of 0.0001, and is kept there; "Tight 50%" would move
            // by 0.3, so the number wins over the word and 0.5 is returned.
            return std::abs (inBand - value) <= 0.005f ? inBand : value;
        }

        /** A frequency in Hz or kHz gives the tone of that cutoff; a bare number is the plain value. */
        std::optional<float> readTone (const TypedText& typed)
        {
            if (typed.word.isNotEmpty())
                return {};

            if (typed.unit.isEmpty())
                return typed.number;

            if (! typed.unitIsOneOf ({ "khz", "k", "hz" }))
                return {};

            const bool inHertz = typed.unit == "hz";
            const auto hz = inHertz ? typed.number : typed.number * 1000.0f;

            // Negated so that NaN is caught along with zero and negative numbers. Minus infinity
            // says "below the range": the text is a frequency, so it must not be refused as
            // unreadable.
            if (! (hz > 0.0f))
                return -std::numeric_limits<float>::infinity();

            const auto exact = RoomDesign::toneForHz (hz);

            // Returned before snapping, since rounding could bring an outside value back in:
            // 1.00004 would become 1 and pass a caller's range check. NaN also leaves here, and
            // readUnlimited turns it into no value.
            if (! (exact >= 0.0f && exact <= 1.0f))
                return exact;

            auto tone = snapToInterval (exact);

            // The text switches from Hz to kHz at 1000 Hz: stay on the side that was typed,
            // so "1000 Hz" reads back as 1000 Hz rather than 1.00 kHz.
            if (inHertz && toneFrequencyHz (tone) >= 1000.0f)
                tone -= valueInterval;
            else if (! inHertz && toneFrequencyHz (tone) < 1000.0f)
                tone += valueInterval;

            return tone;
        }

        // "-3" and "-3 dB" both give -3. Nothing is limited here, so "20 dB" gives 20 although the
        // range ends at 12.
        std::optional<float> readDecibels (const TypedText& typed)
        {
            if (typed.word.isNotEmpty() || ! typed.unitIsOneOf ({ "", "db" }))
                return {};

            return typed.number;
        }
    }

    //==============================================================================
    // Size, Amount, Density and Tone start where the engine does; Size and Amount
    // give more of their travel to small values. A row out of layout order does
    // not compile.
    constexpr PerParameter<Description> table {
        .size = { .id = "size",
                  .name = "Size",
                  .start = 0.0f,
                  .end = 1.0f,
                  .interval = valueInterval,
                  .skew = 0.7f,
                  .defaultValue = defaultRoom.size,
                  .unit = "",
                  .toText = formatSize,
                  .fromTypedText = readSize,
                  .programValue = ProgramValue::position,
                  .renderOption = "--size",
                  .renderOptionArgument = "V",
                  .renderHelp = "room size, e.g. \"Hall 86%\", 35%, 0.35 (0% to 100%)",
                  .tooltip = "How big the room sounds. Tight booth at 0%, big hall at 100%." },
        .amount = { .id = "amount",
                    .name = "Amount",
                    .start = 0.0f,
                    .end = 1.0f,
                    .interval = valueInterval,
                    .skew = 0.7f,
                    .defaultValue = defaultRoom.amount,
                    .unit = "",
                    .toText = formatPercent,
                    .fromTypedText = readPercentOrPlain,
                    .programValue = ProgramValue::position,
                    .renderOption = "--amount",
                    .renderOptionArgument = "V",
                    .renderHelp = "how much room is added, e.g. 45% (0% to 100%)",
                    .tooltip = "How much room you hear. Lower for subtle space, higher for wet." },
        .density = { .id = "density",
                     .name = "Density",
                     .start = 0.0f,
                     .end = 1.0f,
                     .interval = valueInterval,
                     .skew = 1.0f,
                     .defaultValue = defaultRoom.density,
                     .unit = "",
                     .toText = formatPercent,
                     .fromTypedText = readPercentOrPlain,
                     .programValue = ProgramValue::position,
                     .renderOption = "--density",
                     .renderOptionArgument = "V",
                     .renderHelp = "how many reflections sound, e.g. 70% (0% to 100%)",
                     .tooltip = "How many reflections build the room. Sparser feels closer, denser feels lush." },
        .tone = { .id = "tone",
                  .name = "Tone",
                  .start = 0.0f,
                  .end = 1.0f,
                  .interval = valueInterval,
                  .skew = 1.0f,
                  .defaultValue = defaultRoom.tone,
                  .unit = "",
                  .toText = formatTone,
                  .fromTypedText = readTone,
                  .programValue = ProgramValue::position,
                  .renderOption = "--tone",
                  .renderOptionArgument = "V",
                  .renderHelp = "brightness, e.g. \"5 kHz\", \"927 Hz\" (200 Hz to 16 kHz)\nor a plain value from 0 to 1",
                  .tooltip = "Brightness of the room. Darker at low values, airier at high." },
        .outputGain = { .id = "outputGain",
                        .name = "Output Gain",
                        .start = -24.0f,
                        .end = 12.0f,
                        .interval = 0.01f,
                        .skew = 1.0f,
                        .defaultValue = 0.0f,
                        .unit = "dB",
                        .toText = formatOutputGain,
                        .fromTypedText = readDecibels,
                        .programValue = ProgramValue::plain,
                        .renderOption = "--output-gain",
                        .renderOptionArgument = "DB",
                        .renderHelp = "trim of the result, e.g. -3, \"+1.5 dB\" (-24 to +12 dB)",
                        .tooltip = "Trim the wet+dry sum. Use to compensate after high Amount." },
    };

    namespace
    {
        /** Whether a row gives all its texts and functions, and a range its default lies in. */
        constexpr bool isComplete (const Description& parameter)
        {
            // An empty text counts as given, as the unit is in four rows. A text left out of a row
            // is null, which is what the loop looks for.
            const char* const texts[] = { parameter.id, parameter.name, parameter.unit, parameter.renderOption,
                                          parameter.renderOptionArgument, parameter.renderHelp, parameter.tooltip };

            for (const auto* text : texts)
                if (text == nullptr)
                    return false;

            // Numbers left out are zero, so a missing interval or skew fails its test, and so does
            // a missing range, whose start and end would be equal.
            return parameter.toText != nullptr && parameter.fromTypedText != nullptr && parameter.start < parameter.end
                   && parameter.interval > 0.0f && parameter.skew > 0.0f && parameter.start <= parameter.defaultValue
                   && parameter.defaultValue <= parameter.end;
        }

        // forEachParameter cannot stop early, so the result is gathered across the rows, and one
        // incomplete row is enough to make it false.
        constexpr bool everyRowIsComplete()
        {
            bool complete = true;
            forEachParameter ([&complete] (const Description& parameter)
                              { complete = complete && isComplete (parameter); },
                              table);
            return complete;
        }

        // This can run at compile time because the table is constexpr here, although the header
        // declares it as plain extern const.
        static_assert (everyRowIsComplete(), "a parameter's row leaves out a text, a function or its range");
    }

    // Compares exactly, case included, and goes through the whole table, so identifiers have to be
    // distinct: with a duplicate the later row would win. The row lives as long as the program, so
    // the pointer may be kept.
    const Description* find (const juce::String& id)
    {
        const Description* found = nullptr;

        forEachParameter ([&] (const Description& parameter)
                          {
                     if (id == parameter.id)
                         found = &parameter; },
                          table);

        return found;
    }

    juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
    {
        std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;

        forEachParameter ([&parameters] (const Description& parameter)
                          {
                     // The framework keeps these functions after createLayout has returned, so the
                     // captured reference has to be to the static table row; a local copy would
                     // dangle. Text that is no value becomes 0, which is 0 dB for the output gain
                     // and the bottom of the range for the others.
                     auto attributes = juce::AudioParameterFloatAttributes()
                                           .withStringFromValueFunction (parameter.toText)
                                           .withValueFromStringFunction ([&parameter] (const juce::String& text)
                                                                         { return readUnlimited (parameter, text).value_or (0.0f); })
                                           .withLabel (parameter.unit);

                     parameters.push_back (std::make_unique<juce::AudioParameterFloat> (
                         juce::ParameterID { parameter.id, 1 }, parameter.name,
                         juce::NormalisableRange<float> (parameter.start, parameter.end, parameter.interval, parameter.skew),
                         parameter.defaultValue, attributes)); },
                          table);

        return { parameters.begin(), parameters.end() };
    }

    //==============================================================================
    std::optional<float> readUnlimited (const Description& parameter, const juce::String& text)
    {
        const auto typed = TypedText::split (text);

        if (! typed.hasNumber)
            return {};

        const auto value = parameter.fromTypedText (typed);

        // Infinity passes, as readTone uses it for a frequency of zero or less. NaN would fail any
        // range comparison a caller makes, so it counts as no value.
        if (value.has_value() && std::isnan (*value))
            return {};

        return value;
    }

    std::optional<float> readUnlimited (const juce::String& parameterId, const juce::String& text)
    {
        const auto* parameter = find (parameterId);
        return parameter != nullptr ? readUnlimited (*parameter, text) : std::nullopt;
    }

    //==============================================================================
    juce::String formatSize (float value, int)
    {
        // The word follows the exact value while the number is rounded, so 0.1999 shows as "Tight
        // 20%" though 0.2 itself is "Small 20%". readSize allows for this on the way back.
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

        // The unrounded frequency decides, so 999.7 Hz shows as "1000 Hz" and 1000 Hz as "1.00
        // kHz".
        if (hz < 1000.0f)
            return juce::String (juce::roundToInt (hz)) + " Hz";

        return juce::String ((double) (hz / 1000.0f), 2) + " kHz";
    }

    juce::String formatOutputGain (float value, int)
    {
        auto rounded = std::round (value * 10.0f) / 10.0f;

        // -0.04 rounds to minus zero, which compares equal to zero; assigning 0.0f drops the sign,
        // and the text becomes "+0.0 dB".
        if (rounded == 0.0f)
            rounded = 0.0f;  // no "-0.0 dB"

        // A minus sign comes with the number itself, so just the plus is added: 1.5 gives "+1.5
        // dB".
        return juce::String (rounded >= 0.0f ? "+" : "") + juce::String ((double) rounded, 1) + " dB";
    }
}
