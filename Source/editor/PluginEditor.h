#pragma once

#include "core/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KestraneAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit KestraneAudioProcessorEditor (KestraneAudioProcessor&);
    ~KestraneAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    KestraneAudioProcessor& processorRef;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestraneAudioProcessorEditor)
};
