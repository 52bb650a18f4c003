#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>

namespace Kestrane
{
    /** Text typed into a value box, a host's parameter field or a renderer
        option, split into an optional leading word, a number and a unit: the
        one reading every parameter starts from before its own rules.
    */
    struct TypedText
    {
        juce::String word;  // "Hall" in "Hall 86%"
        bool hasNumber = false;
        float number = 0.0f;
        juce::String unit;  // lower case: "%", "khz", "db"

        /** Reads the text in one pass, however long it is. */
        static TypedText split (const juce::String& text);

        bool unitIsOneOf (std::initializer_list<const char*> units) const;
    };
}
