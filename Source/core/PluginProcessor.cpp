#include "core/PluginProcessor.h"

#include "core/Parameters.h"
#include "dsp/TapTable.h"
#include "editor/PluginEditor.h"

#include <algorithm>
#include <limits>

namespace
{
    constexpr const char* pluginVersion = "0.2.2";
    constexpr int numPrograms = 5;

    std::atomic<float>* rawValue (juce::AudioProcessorValueTreeState& tree, const char* id)
    {
        auto* value = tree.getRawParameterValue (id);
        jassert (value != nullptr);
        return value;
    }

    float outputGainFor (float decibels) noexcept
    {
        return juce::Decibels::decibelsToGain (decibels);
    }
}

//==============================================================================
KestraneAudioProcessor::KestraneAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "Parameters", Kestrane::Parameters::createLayout()),
      sizeParam (rawValue (apvts, Kestrane::Parameters::sizeId)),
      amountParam (rawValue (apvts, Kestrane::Parameters::amountId)),
      densityParam (rawValue (apvts, Kestrane::Parameters::densityId)),
      toneParam (rawValue (apvts, Kestrane::Parameters::toneId)),
      outputGainParam (rawValue (apvts, Kestrane::Parameters::outputGainId))
{
    applyPreset (Kestrane::Presets::bank[0]);
}

KestraneAudioProcessor::~KestraneAudioProcessor() = default;

const juce::String KestraneAudioProcessor::getName() const  { return "Kestrane"; }
bool KestraneAudioProcessor::acceptsMidi() const            { return false; }
bool KestraneAudioProcessor::producesMidi() const           { return false; }
bool KestraneAudioProcessor::isMidiEffect() const           { return false; }
bool KestraneAudioProcessor::hasEditor() const              { return true; }

juce::AudioProcessorEditor* KestraneAudioProcessor::createEditor()
{
    return new KestraneAudioProcessorEditor (*this);
}

bool KestraneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    if (input.size() == 0 || output.size() == 0)
        return false;

    if (input != output)
        return false;

    return input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo();
}

//==============================================================================
int KestraneAudioProcessor::getNumPrograms()            { return numPrograms; }
int KestraneAudioProcessor::getCurrentProgram()         { return currentProgram.load(); }

void KestraneAudioProcessor::setCurrentProgram (int index)
{
    if (! juce::isPositiveAndBelow (index, numPrograms))
        return;

    currentProgram = index;
    applyPreset (Kestrane::Presets::bank[(size_t) index]);
}

const juce::String KestraneAudioProcessor::getProgramName (int index)
{
    if (! juce::isPositiveAndBelow (index, numPrograms))
        return {};

    return Kestrane::Presets::bank[(size_t) index].name;
}

void KestraneAudioProcessor::changeProgramName (int, const juce::String&) {}

void KestraneAudioProcessor::applyPreset (const Kestrane::Presets::Preset& preset)
{
    using namespace Kestrane::Parameters;

    const std::pair<const char*, float> positions[] { { sizeId, preset.size },
                                                      { amountId, preset.amount },
                                                      { densityId, preset.density },
                                                      { toneId, preset.tone } };

    for (const auto& [id, position] : positions)
        if (auto* parameter = apvts.getParameter (id))
            parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, position));

    if (auto* gain = apvts.getParameter (outputGainId))
        gain->setValueNotifyingHost (gain->getNormalisableRange().convertTo0to1 (preset.outputGainDb));
}

//==============================================================================
void KestraneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();

    state.setProperty ("editorWidth", editorWidth.load(), nullptr);
    state.setProperty ("editorHeight", editorHeight.load(), nullptr);
    state.setProperty ("pluginVersion", pluginVersion, nullptr);
    state.setProperty ("currentProgram", currentProgram.load(), nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

namespace
{
    // True when every multi-byte character of the text is complete: each lead
    // byte is followed by its continuation bytes before the text or the block
    // ends. The text ends at the first zero byte, as the parser reads it.
    bool isWellFormedUtf8 (const juce::uint8* text, int numBytes) noexcept
    {
        for (int i = 0; i < numBytes && text[i] != 0;)
        {
            const auto lead = text[i];
            const int extra = lead < 0x80 ? 0 : (lead >= 0xc2 && lead <= 0xdf) ? 1
                            : (lead >= 0xe0 && lead <= 0xef) ? 2 : (lead >= 0xf0 && lead <= 0xf4) ? 3 : -1;

            if (extra < 0 || i + extra >= numBytes)
                return false;

            for (int k = 1; k <= extra; ++k)
                if ((text[i + k] & 0xc0) != 0x80)
                    return false;

            i += extra + 1;
        }

        return true;
    }

    // The framework's XML reader loops for ever on a processing instruction
    // ("<?...?>") followed by text inside an element. This plug-in writes one
    // only as the document's declaration, at the very start.
    bool hasProcessingInstructionAfterTheDeclaration (const char* text, int numBytes) noexcept
    {
        static constexpr char piStart[] = "<?", piEnd[] = "?>";
        const auto* end = text + numBytes;
        auto* firstPi = std::search (text, end, piStart, piStart + 2);

        if (firstPi == end)
            return false;

        auto* from = text;

        if (std::all_of (text, firstPi, [] (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }))
        {
            auto* declarationEnd = std::search (firstPi, end, piEnd, piEnd + 2);
            if (declarationEnd == end)
                return false;
            from = declarationEnd + 2;
        }

        return std::search (from, end, piStart, piStart + 2) != end;
    }

    // The framework's XML reader walks over a multi-byte character without
    // looking for the end of the text, so a block cut inside one (or holding
    // stray lead bytes) would be read past its end. Blocks it would misread or
    // hang on were never written by this plug-in: they are refused before they
    // are parsed.
    bool holdsReadableText (const void* data, int sizeInBytes) noexcept
    {
        if (data == nullptr || sizeInBytes <= 8)
            return false;

        const auto storedLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
        const auto textLength = juce::jmin (sizeInBytes - 8, storedLength);

        if (textLength <= 0)
            return false;

        const auto* text = static_cast<const char*> (data) + 8;
        const auto length = (int) (std::find (text, text + textLength, '\0') - text);

        return isWellFormedUtf8 (reinterpret_cast<const juce::uint8*> (text), textLength)
                && ! hasProcessingInstructionAfterTheDeclaration (text, length);
    }
}

// An element that names an attribute twice would become a tree holding the
// property twice: reads would take the first, the next save would write the
// last. Copied attribute by attribute, each name is kept once (the last, as
// XmlElement::setAttribute keeps it), so what is read is what is saved.
std::unique_ptr<juce::XmlElement> KestraneAudioProcessor::withoutRepeatedAttributes (const juce::XmlElement& element)
{
    auto clean = std::make_unique<juce::XmlElement> (element.getTagName());

    for (int i = 0; i < element.getNumAttributes(); ++i)
        clean->setAttribute (element.getAttributeName (i), element.getAttributeValue (i));

    for (auto* child : element.getChildIterator())
        if (! child->isTextElement())
            clean->addChildElement (withoutRepeatedAttributes (*child).release());

    return clean;
}

// A stored "nan" would pass every range clamp and reach the audio as NaN. Such a
// value (or one the reader cannot read safely) is treated as missing, so the parameter takes its default, as it does
// when a project has no value for it at all.
void KestraneAudioProcessor::dropValuesThatAreNotNumbers (juce::ValueTree& state)
{
    static const juce::Identifier valueId ("value");

    // The framework's number reader also overflows an int on an exponent of
    // more than nine digits; no real value has more than a few.
    auto hasHugeExponent = [] (const juce::String& text)
    {
        const auto e = text.indexOfAnyOf ("eE");
        return e >= 0 && text.substring (e + 1).trimCharactersAtStart ("+-").trimCharactersAtStart ("0")
                                            .initialSectionContainingOnly ("0123456789").length() > 4;
    };

    for (auto child : state)
        if (child.hasProperty (valueId)
             && (hasHugeExponent (child.getProperty (valueId).toString()) || std::isnan ((double) child.getProperty (valueId))))
            child.removeProperty (valueId, nullptr);
}

void KestraneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! holdsReadableText (data, sizeInBytes))
        return;

    auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return;

    auto state = juce::ValueTree::fromXml (*withoutRepeatedAttributes (*xml));

    const int width = state.getProperty ("editorWidth", editorWidth.load());
    const int height = state.getProperty ("editorHeight", editorHeight.load());
    editorWidth.store (juce::jlimit (minimumEditorWidth, maximumEditorWidth, width));
    editorHeight.store (juce::jlimit (minimumEditorHeight, maximumEditorHeight, height));

    const int program = state.getProperty ("currentProgram", currentProgram.load());
    if (juce::isPositiveAndBelow (program, numPrograms))
        currentProgram = program;

    dropValuesThatAreNotNumbers (state);
    apvts.replaceState (state);
}

//==============================================================================
void KestraneAudioProcessor::prepareToPlay (double sampleRate, int)
{
    outputGainSmoothed.reset (sampleRate, 0.03);
    outputGainSmoothed.setCurrentAndTargetValue (outputGainFor (outputGainParam->load()));

    engine.setParameters (sizeParam->load(), amountParam->load(), densityParam->load(), toneParam->load());
    engine.prepare (sampleRate);
}

void KestraneAudioProcessor::releaseResources()
{
    engine.reset();
}

void KestraneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());

    updateInputLevel (buffer);

    engine.setParameters (sizeParam->load(), amountParam->load(), densityParam->load(), toneParam->load());
    engine.process (buffer);

    outputGainSmoothed.setTargetValue (outputGainFor (outputGainParam->load()));
    outputGainSmoothed.applyGain (buffer, buffer.getNumSamples());
}

void KestraneAudioProcessor::updateInputLevel (const juce::AudioBuffer<float>& buffer) noexcept
{
    auto peak = 0.0f;
    const auto numInputs = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels());

    for (int channel = 0; channel < numInputs; ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);

        for (int n = 0; n < buffer.getNumSamples(); ++n)
        {
            const auto magnitude = std::abs (samples[n]);
            if (magnitude > peak)
                peak = magnitude;
        }
    }

    // An infinite sample would make the follower infinite, and the next decay
    // (infinity minus infinity) NaN for good: count it as the largest finite level.
    peak = juce::jmin (peak, std::numeric_limits<float>::max());

    const auto level = inputLevel.load (std::memory_order_relaxed);
    const auto coefficient = peak > level ? 0.4f : 0.04f;
    inputLevel.store (level + (peak - level) * coefficient, std::memory_order_relaxed);
}

// The tap table's tail ends 20 ms after the last active tap; the allpass
// stages are still ringing then, often at only -10 to -20 dB. A host that
// stops processing at the reported tail would cut that off audibly, so the
// report also covers the stages' ring time.
double KestraneAudioProcessor::getTailLengthSeconds() const
{
    return Kestrane::TapTable::tailLengthSeconds (engine.getActiveTaps(), engine.getSize())
         + EarlyReflectionEngine::diffusionRingSeconds();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KestraneAudioProcessor();
}
