// The ARM64 build pins the sound down and never opens a window, so it compiles
// none of the editor's sources. The processor's createEditor, which the plug-in
// defines with the editor, makes no editor here.

#include "core/PluginProcessor.h"

juce::AudioProcessorEditor* KestraneAudioProcessor::createEditor()
{
    return nullptr;
}
