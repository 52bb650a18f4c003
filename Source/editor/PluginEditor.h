#pragma once

#include "core/PluginProcessor.h"
#include "editor/KestraneLookAndFeel.h"
#include "editor/Knob.h"
#include "editor/ProgramSelector.h"
#include "editor/RoomPicture.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The plug-in's window: title, the room picture and a row of five knobs,
    resizable within limits, remembering its size in the processor.
*/
class KestraneAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit KestraneAudioProcessorEditor (KestraneAudioProcessor&);
    ~KestraneAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int numKnobs = Kestrane::ParameterState::numParameters;

    /** The knob of the parameter at this place in layout order. */
    Knob& getKnob (int index) noexcept { return knobs.*Kestrane::parameterMembers<Knob>[(size_t) index]; }
    RoomPicture& getRoomPicture() noexcept { return roomPicture; }
    ProgramSelector& getProgramSelector() noexcept { return programSelector; }

    /** The font of the title "Kestrane" in the header band. */
    static juce::Font titleFont();

    /** Opens the host's menu for a parameter (automation, MIDI learn and the
        like) at the mouse, if the host offers one with anything in it;
        whether it did.
    */
    bool showHostMenuFor (const juce::AudioProcessorParameter& parameter, juce::Component& target);

private:
    void configureKnob (Knob& knob, juce::AudioParameterFloat& parameter, const Kestrane::Parameters::Description& description);

    KestraneAudioProcessor& processorRef;
    KestraneLookAndFeel lookAndFeel;
    RoomPicture roomPicture;
    juce::TooltipWindow tooltipWindow;
    Kestrane::PerParameter<Knob> knobs;
    ProgramSelector programSelector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestraneAudioProcessorEditor)
};
