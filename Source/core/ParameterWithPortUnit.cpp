/*
 * Presents a parameter to LV2 hosts in its row's port unit while the framework goes on handling it
 * normalised, crossing between the two by way of the plain value in both directions.
 */
#include "core/ParameterWithPortUnit.h"

namespace Kestrane
{
    // The port is kept by reference, so the description has to outlive the parameter.
    ParameterWithPortUnit::ParameterWithPortUnit (const Parameters::Description& description,
                                                  const juce::AudioParameterFloatAttributes& attributes)
        : juce::AudioParameterFloat (juce::ParameterID { description.id, 1 }, description.name,
                                     juce::NormalisableRange<float> (description.start, description.end, description.interval, description.skew),
                                     description.defaultValue, attributes),
          port (description.port)
    {
    }

    juce::Range<float> ParameterWithPortUnit::getLV2PortRange() const
    {
        return { port.minimum, port.maximum };
    }

    juce::String ParameterWithPortUnit::getLV2PortUnit() const
    {
        return port.lv2Unit;
    }

    bool ParameterWithPortUnit::isLV2PortLogarithmic() const
    {
        return port.logarithmic;
    }

    float ParameterWithPortUnit::convertToLV2PortValue (float normalisedValue) const
    {
        // Normalised goes to plain first, because the row's function takes a plain value and knows
        // nothing of the range's skew.
        return port.fromPlain (convertFrom0to1 (normalisedValue));
    }

    // The plain value is limited to the range, and put on its steps, as a value
    // typed or set by the editor is.
    float ParameterWithPortUnit::convertFromLV2PortValue (float portValue) const
    {
        return convertTo0to1 (port.toPlain (portValue));
    }
}
