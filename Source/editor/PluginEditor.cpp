#include "editor/PluginEditor.h"

KestraneAudioProcessorEditor::KestraneAudioProcessorEditor (KestraneAudioProcessor& p)
    : AudioProcessorEditor (p), processorRef (p)
{
    setSize (processorRef.editorWidth.load(), processorRef.editorHeight.load());
}

KestraneAudioProcessorEditor::~KestraneAudioProcessorEditor() = default;

void KestraneAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF1C2028));
}

void KestraneAudioProcessorEditor::resized() {}
