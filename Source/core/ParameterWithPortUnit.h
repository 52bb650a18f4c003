#pragma once

#include "core/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace Kestrane
{
    /** A parameter of the table, whose LV2 control port carries its value in
        the unit the row gives (a percentage, a frequency), so that a host's
        own slider reads as the editor does. Everything else (its plain value,
        its range, the saved state, the VST3's view of it) is the framework's
        float parameter's.
    */
    class ParameterWithPortUnit final : public juce::AudioParameterFloat
        , public juce::LV2ControlPortUnit
    {
    public:
        ParameterWithPortUnit (const Parameters::Description& description, const juce::AudioParameterFloatAttributes& attributes);

        juce::Range<float> getLV2PortRange() const override;
        juce::String getLV2PortUnit() const override;
        bool isLV2PortLogarithmic() const override;
        float convertToLV2PortValue (float normalisedValue) const override;
        float convertFromLV2PortValue (float portValue) const override;

    private:
        const Parameters::PortUnit& port;
    };
}
