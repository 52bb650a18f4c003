// What a host sees of the built Kestrane.vst3: identity, parameters,
// programs, state and audio, through JUCE's VST3 hosting.

#include "HostHarness.h"
#include "HostileStates.h"

using namespace KestraneHost;

TEST (Host, ModuleDescribesItself)
{
    // A missing module stops the test here with the path in the message, before a null description
    // could leave the cause open.
    ASSERT_TRUE (juce::File (modulePath()).exists()) << "KESTRANE_VST3=" << modulePath();
    auto d = describe();
    ASSERT_NE (d, nullptr);

    EXPECT_EQ (d->name, juce::String ("Kestrane"));
    EXPECT_EQ (d->descriptiveName, juce::String ("Kestrane"));
    EXPECT_EQ (d->manufacturerName, juce::String ("Ferrow Audio"));
    EXPECT_EQ (d->version, juce::String ("0.2.2"));
    EXPECT_EQ (d->category, juce::String ("Fx|Reverb"));
    EXPECT_EQ (d->pluginFormatName, juce::String ("VST3"));
    EXPECT_FALSE (d->isInstrument);
}

TEST (Host, InstanceShowsParametersAndPrograms)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (instance->getName(), juce::String ("Kestrane"));
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_TRUE (instance->hasEditor());
    EXPECT_EQ (instance->getLatencySamples(), 0);
    EXPECT_EQ (instance->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (instance->getMainBusNumOutputChannels(), 2);

    const auto& params = instance->getParameters();
    // The loop below indexes params from 0, so a wrong count has to end the test first. It also
    // fixes the order: the plug-in's own five parameters come before any others in the host's
    // list.
    ASSERT_EQ (params.size(), KestraneTest::numVst3Parameters);
    const char* names[] = { "Size", "Amount", "Density", "Tone", "Output Gain" };
    // Keeps names and the shared constant in step, as the loop runs to the constant and would read
    // past the array if it were larger.
    ASSERT_EQ ((int) std::size (names), KestraneTest::numOwnParameters);
    for (int i = 0; i < KestraneTest::numOwnParameters; ++i)
        EXPECT_EQ (params[i]->getName (100), juce::String (names[i])) << "parameter " << i;

    // Found by name, so the test does not fix their place in the list.
    EXPECT_NE (parameterNamed (*instance, "Bypass"), nullptr);
    EXPECT_NE (parameterNamed (*instance, "Program"), nullptr);

    EXPECT_EQ (parameterNamed (*instance, "Output Gain")->getLabel(), juce::String ("dB"));
    // The texts come in the order of names above and are rounded for display: a Tone near 6660 Hz
    // reads as 6.66 kHz.
    EXPECT_EQ (ownParameterTexts (*instance), (std::vector<juce::String> { "Tight 18%", "22%", "50%", "6.66 kHz", "+0.0 dB" }))
        << "a new instance starts on Air";

    ASSERT_EQ (instance->getNumPrograms(), 5);
    const char* programs[] = { "Air", "Booth", "Snap", "Hall", "Plate" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (instance->getProgramName (i), juce::String (programs[i]));

    // Program indices count from 0, so 3 is Hall and 4 below is Plate. Plate's Tone lies under 1
    // kHz and so is shown in Hz.
    instance->setCurrentProgram (3);
    EXPECT_EQ (ownParameterTexts (*instance), (std::vector<juce::String> { "Hall 86%", "22%", "80%", "1.79 kHz", "+0.0 dB" }));
    instance->setCurrentProgram (4);
    EXPECT_EQ (ownParameterTexts (*instance), (std::vector<juce::String> { "Medium 48%", "37%", "100%", "480 Hz", "+0.0 dB" }));
}

TEST (Host, TypedTextReadsBackThroughTheHost)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    setText (*instance, "Amount", "45%");
    setText (*instance, "Tone", "7.27 kHz");
    setText (*instance, "Size", "Small 35%");
    // A bare number is accepted too and reads back with sign, decimal and unit, as -6.0 dB.
    // Density is left alone, so its 50% below is still Air's.
    setText (*instance, "Output Gain", "-6");
    EXPECT_EQ (ownParameterTexts (*instance), (std::vector<juce::String> { "Small 35%", "45%", "50%", "7.27 kHz", "-6.0 dB" }));
}

TEST (Host, StateRoundTripsThroughTheComponentState)
{
    auto source = load();
    ASSERT_NE (source, nullptr);
    // A new instance starts on program 0, so finding 2 in the target shows that the index
    // travelled with the state. The edits that follow move Size and Output Gain off the program's
    // values, so reapplying the program alone would not pass.
    source->setCurrentProgram (2);
    setText (*source, "Size", "0.7123");
    setText (*source, "Output Gain", "-3.5");
    parameterNamed (*source, "Bypass")->setValueNotifyingHost (1.0f);

    auto target = reloadedCopyOf (*source);
    ASSERT_NE (target, nullptr);

    EXPECT_EQ (ownParameterTexts (*target), ownParameterTexts (*source));
    EXPECT_EQ (target->getCurrentProgram(), 2);
    EXPECT_EQ (parameterNamed (*target, "Bypass")->getValue(), 1.0f) << "the wrapper's own data after ours survives";
}

// A damaged or malicious project hands the module a component state that
// would overflow the stack of the host's loading thread, or expand entities
// without bound: the module refuses it whole and stays usable.
TEST (Host, HostileComponentStatesNeitherCrashNorHalfLoad)
{
    auto source = load();
    ASSERT_NE (source, nullptr);
    source->setCurrentProgram (3);
    juce::MemoryBlock valid;
    // Taken once from an instance on Hall and used after each hostile state to show that the same
    // instance can still load.
    source->getStateInformation (valid);

    for (const auto& hostile : KestraneTest::hostileStates())
    {
        SCOPED_TRACE (hostile.name);
        // A fresh instance for each state, so nothing one state leaves behind can affect the next.
        auto instance = load();
        ASSERT_NE (instance, nullptr);
        // Booth is neither the starting program nor the one in the valid state, so a reset to
        // defaults shows up as clearly as a partly loaded state.
        instance->setCurrentProgram (1);
        const auto before = ownParameterTexts (*instance);

        // The framework's host keeps the component state as base64 text in a document of its own.
        juce::XmlElement hostState ("VST3PluginState");
        hostState.createNewChildElement ("IComponent")->addTextElement (KestraneTest::stateBlock (hostile.document).toBase64Encoding());
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (hostState, block);
        instance->setStateInformation (block.getData(), (int) block.getSize());

        // Some entries are meant to load and must give the known texts; the rest must leave every
        // text as it was. The program index stays 1 in both cases.
        EXPECT_EQ (ownParameterTexts (*instance), hostile.loads ? KestraneTest::hostileStateTexts() : before);
        EXPECT_EQ (instance->getCurrentProgram(), 1);

        instance->setStateInformation (valid.getData(), (int) valid.getSize());
        EXPECT_EQ (ownParameterTexts (*instance), ownParameterTexts (*source));
    }
}

// Several hosts select the saved program right after restoring a project. The
// values moved after that program was chosen must not be thrown away.
TEST (Host, ProgramSentAfterARestoreKeepsTheRestoredValues)
{
    auto source = load();
    ASSERT_NE (source, nullptr);
    source->setCurrentProgram (3);
    setText (*source, "Size", "Large 70%");
    setText (*source, "Tone", "3.00 kHz");
    const auto saved = ownParameterTexts (*source);

    auto target = reloadedCopyOf (*source);
    ASSERT_NE (target, nullptr);
    // The next call must select the program that is already current, or it would be an ordinary
    // program change and prove nothing here.
    ASSERT_EQ (target->getCurrentProgram(), 3);

    // Applying Hall afresh would bring back Hall 86% and 1.79 kHz in place of the saved Large 70%
    // and 3.00 kHz.
    target->setCurrentProgram (3);
    EXPECT_EQ (ownParameterTexts (*target), saved);

    // Choosing another program afterwards still works.
    target->setCurrentProgram (0);
    EXPECT_EQ (ownParameterTexts (*target), (std::vector<juce::String> { "Tight 18%", "22%", "50%", "6.66 kHz", "+0.0 dB" }));
}

TEST (Host, ProcessesAudioWithTheRoomAdded)
{
    auto instance = load (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    buffer.clear();
    // One full-scale sample per channel and then silence, so whatever sounds in later blocks comes
    // from the plug-in.
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    instance->processBlock (buffer, midi);

    float reflections = 0.0f;
    // Each pass checks the output of the previous call before making the next one, so the first
    // pass reads the block that held the impulse. Twenty blocks of 256 samples cover 5120 samples,
    // about 107 ms at 48 kHz.
    for (int block = 0; block < 20; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < 256; ++n)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, n)));
        reflections += buffer.getMagnitude (0, 256);
        // processBlock works in place, so without this the last output would be fed back in as
        // input.
        buffer.clear();
        instance->processBlock (buffer, midi);
    }

    EXPECT_GT (reflections, 0.0f);
    // The two parts add up to 0.5412 s, so anything from 0.5392 to 0.5432 s passes.
    EXPECT_NEAR (instance->getTailLengthSeconds(), 0.0533 + 0.4879, 0.002) << "Air: size 0.18, 10 taps, and the allpass ring";
    instance->releaseResources();
}
