#include "core/TypedText.h"

namespace Kestrane
{
    namespace
    {
        bool startsNumber (juce::juce_wchar c) noexcept
        {
            return juce::CharacterFunctions::isDigit (c) || c == '-' || c == '+' || c == '.';
        }
    }

    // Walks the text once with a character pointer: indexing a UTF-8 string
    // starts from its beginning every time, which made a long pasted text take
    // seconds per parameter.
    TypedText TypedText::split (const juce::String& text)
    {
        TypedText typed;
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

    bool TypedText::unitIsOneOf (std::initializer_list<const char*> units) const
    {
        for (auto* each : units)
            if (unit == each)
                return true;

        return false;
    }
}
