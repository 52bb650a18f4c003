// The LV2 bundle and the Standalone app, built from the same sources as the
// VST3 module: the bundle loaded through the framework's LV2 hosting as an LV2
// host loads it, the app started on the test display as a user starts it.

#include "CommandRunner.h"
#include "HostHarness.h"
#include "HostileStates.h"
#include "NamedWindow.h"
#include "TestDisplay.h"

#include <cmath>
#include <cstring>
#include <thread>

namespace
{
    // The test command gives these tests a HOME of their own, so the world the
    // LV2 host builds holds this build's bundle and no installed copy of it.
    // KESTRANE_LV2 and KESTRANE_STANDALONE may name another bundle and app
    // (the Debian package's, unpacked).
    const juce::String lv2Bundle = juce::SystemStats::getEnvironmentVariable ("KESTRANE_LV2", KESTRANE_LV2_BUILT);
    const juce::String standaloneApp = juce::SystemStats::getEnvironmentVariable ("KESTRANE_STANDALONE", KESTRANE_STANDALONE_BUILT);

    /** The bundle as a host loads it. A host opening a session sets the
        plug-in up (restores its state, sets its ports) before it prepares
        (activates) it. */
    std::unique_ptr<juce::AudioPluginInstance> loadLv2 (double rate = 48000.0, int blockSize = 512,
                                                        std::function<void (juce::AudioPluginInstance&)> setUp = {})
    {
        juce::LV2PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, lv2Bundle);

        if (types.size() != 1)
            return {};

        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], rate, blockSize, error);
        EXPECT_TRUE (error.isEmpty()) << error;

        if (instance != nullptr)
        {
            if (setUp != nullptr)
                setUp (*instance);

            instance->setPlayConfigDetails (2, 2, rate, blockSize);
            instance->prepareToPlay (rate, blockSize);
        }

        return instance;
    }

    std::unique_ptr<juce::PluginDescription> describeLv2()
    {
        juce::LV2PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, lv2Bundle);
        return types.size() == 1 ? std::make_unique<juce::PluginDescription> (*types[0]) : nullptr;
    }

    /** Seeded noise with silence after it, processed in blocks. */
    juce::AudioBuffer<float> render (juce::AudioPluginInstance& instance, int blockSize, int length = 24000)
    {
        juce::AudioBuffer<float> audio (2, length);
        audio.clear();
        juce::Random random (3);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < length / 3; ++i)
                audio.setSample (channel, i, random.nextFloat() - 0.5f);

        juce::MidiBuffer midi;
        for (int position = 0; position < length; position += blockSize)
        {
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, position, std::min (blockSize, length - position));
            instance.processBlock (block, midi);
        }

        return audio;
    }

    bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;

        for (int channel = 0; channel < a.getNumChannels(); ++channel)
            if (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;

        return true;
    }

    juce::AudioProcessorParameter* lv2Parameter (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (100) == name)
                return parameter;

        return nullptr;
    }

    float plainValue (juce::AudioProcessorParameter& parameter, float normalised)
    {
        return parameter.getText (normalised, 100).getFloatValue();
    }

    /** A port's value as text in the editor's units, as a user types it:
        Size, Amount and Density in percent, Tone in Hz or kHz, Output Gain in dB. */
    juce::String asTyped (const juce::String& name, float portValue)
    {
        if (name == "Tone")
            return portValue < 1000.0f ? juce::String (portValue) + " Hz" : juce::String (portValue / 1000.0f) + " kHz";

        return juce::String (portValue) + (name == "Output Gain" ? " dB" : "%");
    }

    /** Moves a parameter to the value at a fraction of its LV2 port's range,
        as a host does: the LV2 bundle's port takes the value in its unit
        itself, the VST3 module's parameter the normalised value the plug-in
        reads from the same value typed in the editor's units. Eighths of
        these ranges are exact either way. */
    void setPortValue (juce::AudioPluginInstance& instance, const char* name, float fraction, juce::AudioPluginInstance& lv2Instance)
    {
        auto* port = lv2Parameter (lv2Instance, name);
        const auto minimum = plainValue (*port, 0.0f), maximum = plainValue (*port, 1.0f);
        auto* parameter = lv2Parameter (instance, name);

        if (&instance == &lv2Instance)
            parameter->setValueNotifyingHost (fraction);
        else
            parameter->setValueNotifyingHost (parameter->getValueForText (asTyped (name, minimum + fraction * (maximum - minimum))));
    }

    /** The plug-in's own base64 state inside the session text an LV2 host saves. */
    juce::Range<int> stateStringIn (const juce::String& sessionText)
    {
        const auto stateAt = sessionText.indexOf ("StateString>");
        const auto open = sessionText.indexOfChar (stateAt, '"'), close = sessionText.indexOfChar (open + 1, '"');
        return stateAt > 0 && open > stateAt && close > open ? juce::Range<int> (open + 1, close) : juce::Range<int>();
    }

    const juce::XmlElement* findParam (const juce::XmlElement& element, const juce::String& id)
    {
        if (element.hasTagName ("PARAM") && element.getStringAttribute ("id") == id)
            return &element;

        for (auto* child : element.getChildIterator())
            if (auto* found = findParam (*child, id))
                return found;

        return nullptr;
    }

    /** The five values the plug-in holds, read from the state it saves. The
        host's own parameters are its control ports' values, which the
        plug-in's state does not move. */
    std::vector<float> pluginValues (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock session;
        instance.getStateInformation (session);
        const auto text = session.toString();
        juce::MemoryBlock block;
        block.fromBase64Encoding (text.substring (stateStringIn (text).getStart(), stateStringIn (text).getEnd()));
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());

        std::vector<float> result;
        for (auto* id : { "size", "amount", "density", "tone", "outputGain" })
        {
            const auto* param = xml != nullptr ? findParam (*xml, id) : nullptr;
            result.push_back (param != nullptr ? (float) param->getDoubleAttribute ("value") : -1000.0f);
        }
        return result;
    }
}

//==============================================================================
TEST (Lv2Bundle, DescribesTheEffect)
{
    auto description = describeLv2();
    ASSERT_NE (description, nullptr) << "no plug-in found in " << lv2Bundle;
    EXPECT_EQ (description->name, "Kestrane");
    EXPECT_EQ (description->manufacturerName, "Ferrow Audio");
    EXPECT_EQ (description->pluginFormatName, "LV2");
    EXPECT_EQ (description->fileOrIdentifier, "urn:ferrowaudio:kestrane");
    EXPECT_FALSE (description->isInstrument);
    EXPECT_EQ (description->numInputChannels, 2);
    EXPECT_EQ (description->numOutputChannels, 2);
}

TEST (Lv2Bundle, FiveParametersWithTheirRangesAndDefaults)
{
    auto instance = loadLv2();
    ASSERT_NE (instance, nullptr);

    struct Expected
    {
        const char* name;
        float minimum, maximum, defaultValue;
    };
    // Each port's default is what a new instance holds (the program Air), so
    // a host that shows the defaults shows what the plug-in plays, in the
    // editor's units: Size and Amount at Air's positions 0.30 and 0.35 on
    // their skewed ranges, in percent, and Tone in hertz.
    const Expected expected[] = { { "Size", 0.0f, 100.0f, 17.91f },
                                  { "Amount", 0.0f, 100.0f, 22.32f },
                                  { "Density", 0.0f, 100.0f, 50.0f },
                                  { "Tone", 200.0f, 16000.0f, 6660.42f },
                                  { "Output Gain", -24.0f, 12.0f, 0.0f } };

    // The host adds one of its own, for the bundle's "enabled" port.
    juce::StringArray names;
    for (auto* parameter : instance->getParameters())
        names.add (parameter->getName (100));
    names.sort (false);
    EXPECT_EQ (names.joinIntoString (", "), "Amount, Bypass, Density, Output Gain, Size, Tone");

    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.name);
        auto* parameter = lv2Parameter (*instance, e.name);
        ASSERT_NE (parameter, nullptr);
        // The host's text gives two decimals.
        EXPECT_NEAR (plainValue (*parameter, 0.0f), e.minimum, 0.005f);
        EXPECT_NEAR (plainValue (*parameter, 1.0f), e.maximum, 0.005f);
        EXPECT_NEAR (plainValue (*parameter, parameter->getDefaultValue()), e.defaultValue, 0.005f);
        EXPECT_TRUE (parameter->isAutomatable());
    }
}

TEST (Lv2Bundle, FivePresetsByNameAndEachSetsItsValues)
{
    auto instance = loadLv2();
    ASSERT_NE (instance, nullptr);

    // Each program's values, read from the texts the plug-in shows for them
    // (whole percentages, Tone to the shown frequency), so within a rounding:
    // the ports carry them in the same units.
    struct Program
    {
        const char* name;
        float size, amount, density, toneHz;
    };
    const Program programs[] = { { "Air", 18.0f, 22.0f, 50.0f, 6660.0f },
                                 { "Booth", 10.0f, 18.0f, 70.0f, 2770.0f },
                                 { "Snap", 14.0f, 37.0f, 30.0f, 10320.0f },
                                 { "Hall", 86.0f, 22.0f, 80.0f, 1790.0f },
                                 { "Plate", 48.0f, 37.0f, 100.0f, 480.0f } };

    ASSERT_EQ (instance->getNumPrograms(), 5);
    juce::StringArray names;
    for (int i = 0; i < 5; ++i)
        names.add (instance->getProgramName (i));

    const auto plainNow = [&instance] (const char* name)
    {
        auto* parameter = lv2Parameter (*instance, name);
        return parameter != nullptr ? plainValue (*parameter, parameter->getValue()) : -100.0f;
    };

    for (const auto& program : programs)
    {
        SCOPED_TRACE (program.name);
        const auto index = names.indexOf (program.name);
        ASSERT_GE (index, 0) << names.joinIntoString (", ");

        // A program resets Output Gain; the host hands the plug-in its own
        // change with a block, so that block goes first.
        lv2Parameter (*instance, "Output Gain")->setValueNotifyingHost (1.0f);
        render (*instance, 512, 512);
        instance->setCurrentProgram (index);
        render (*instance, 512, 2048);  // the preset reaches the plug-in with the next block

        EXPECT_NEAR (plainNow ("Size"), program.size, 0.5f);
        EXPECT_NEAR (plainNow ("Amount"), program.amount, 0.5f);
        EXPECT_NEAR (plainNow ("Density"), program.density, 0.5f);
        EXPECT_NEAR (plainNow ("Tone") / program.toneHz, 1.0f, 0.005f);
        EXPECT_NEAR (plainNow ("Output Gain"), 0.0f, 1.0e-4f);
    }
}

// What an LV2 host saves with its session comes back in a new instance: the
// values, and so the sound.
TEST (Lv2Bundle, SavedStateBringsBackTheValuesAndTheSound)
{
    auto original = loadLv2();
    ASSERT_NE (original, nullptr);

    const std::pair<const char*, float> values[] = { { "Size", 0.61f }, { "Amount", 0.9f }, { "Density", 0.25f }, { "Tone", 0.4f }, { "Output Gain", 0.75f } };
    for (const auto& [name, value] : values)
        lv2Parameter (*original, name)->setValueNotifyingHost (value);

    render (*original, 512, 2048);
    juce::MemoryBlock saved;
    original->getStateInformation (saved);
    ASSERT_GT (saved.getSize(), 0u);

    auto restored = loadLv2();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (saved.getData(), (int) saved.getSize());
    render (*restored, 512, 2048);

    for (const auto& [name, value] : values)
    {
        EXPECT_NEAR (lv2Parameter (*original, name)->getValue(), value, 1.0e-6f) << name;
        EXPECT_NEAR (lv2Parameter (*restored, name)->getValue(), value, 1.0e-6f) << name;
    }

    original->reset();
    restored->reset();
    EXPECT_TRUE (identical (render (*original, 256), render (*restored, 256)));
}

// LV2 hosts remove a plug-in on a thread of their own, while the plug-in's
// message thread may be running its parameter tree's timer (the tree copies
// moved values into the state a few times a second). The teardown must not
// race with that timer: the thread-sanitizer build sees the race at once if it
// comes back, a regular build would crash now and then.
TEST (Lv2Bundle, RemovedWhileItsParametersMove)
{
    for (int round = 0; round < 20; ++round)
    {
        auto instance = loadLv2();
        ASSERT_NE (instance, nullptr);

        for (int move = 0; move < 4; ++move)
        {
            lv2Parameter (*instance, "Size")->setValueNotifyingHost ((float) ((round + move) % 10) / 10.0f);
            render (*instance, 256, 512);
            juce::Thread::sleep (round % 7);  // the timer runs every 20 to 100 ms
        }

        instance.reset();
    }
}

// A damaged or malicious session hands the plug-in a state that would overflow
// the stack of the host's loading thread, or expand entities without bound:
// the plug-in refuses it whole and stays usable.
TEST (Lv2Bundle, HostileSavedStatesNeitherCrashNorHalfLoad)
{
    const auto values = pluginValues;

    auto reference = loadLv2();
    ASSERT_NE (reference, nullptr);
    juce::MemoryBlock session;
    reference->getStateInformation (session);

    // The host's session text, with the plug-in's own state (base64) replaced.
    const auto sessionText = session.toString();
    const auto stateString = stateStringIn (sessionText);
    ASSERT_FALSE (stateString.isEmpty()) << sessionText;

    const auto sessionHolding = [&] (const juce::String& document)
    {
        const auto text = sessionText.substring (0, stateString.getStart()) + KestraneTest::stateBlock (document).toBase64Encoding()
                          + sessionText.substring (stateString.getEnd());
        return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
    };

    // The host hands a state's values over with the blocks that follow it and
    // with its own messages, later on a busy machine.
    const auto play = [&] (juce::AudioPluginInstance& instance, int blocks)
    {
        for (int block = 0; block < blocks; ++block)
        {
            render (instance, 512, 512);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
    };
    // Plays until the values leave `from`, for at most ten seconds; how many blocks that took.
    const auto playUntilTheyLeave = [&] (juce::AudioPluginInstance& instance, const std::vector<float>& from)
    {
        auto blocks = 0;
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;

        do
        {
            play (instance, 1);
            ++blocks;
        } while (values (instance) == from && juce::Time::getMillisecondCounter() < deadline);

        return blocks;
    };

    const auto defaults = values (*reference);
    const auto readable = sessionHolding (KestraneTest::withInside ({}));
    reference->setStateInformation (readable.getData(), (int) readable.getSize());
    // A state that must not load is given twice as long as this one took.
    const auto blocksToLoad = playUntilTheyLeave (*reference, defaults);
    const auto loaded = values (*reference);
    ASSERT_NE (loaded, defaults) << "the readable state did not load";

    for (const auto& hostile : KestraneTest::hostileStates())
    {
        SCOPED_TRACE (hostile.name);
        auto instance = loadLv2();
        ASSERT_NE (instance, nullptr);

        const auto block = sessionHolding (hostile.document);
        instance->setStateInformation (block.getData(), (int) block.getSize());
        if (hostile.loads)
            playUntilTheyLeave (*instance, defaults);
        else
            play (*instance, 2 * blocksToLoad + 4);

        EXPECT_EQ (values (*instance), hostile.loads ? loaded : defaults);

        instance->setStateInformation (readable.getData(), (int) readable.getSize());
        playUntilTheyLeave (*instance, defaults);
        EXPECT_EQ (values (*instance), loaded);
    }
}

// A session an LV2 host saved with version 0.2.2, whose parameters had no
// control ports (tests/data/lv2-session-0.2.2.ttl, saved through the
// framework's LV2 hosting with Size 0.61, Amount 0.9, Density 0.25, Tone 0.4
// and Output Gain +3 dB), opened as a host opens a session: the state is
// restored before the plug-in is activated. The host's port values, which
// that session does not hold, do not overwrite the values on activation or on
// the blocks that follow.
TEST (Lv2Bundle, SessionSavedBeforeTheParametersWerePortsKeepsItsValues)
{
    const auto session = juce::File (KESTRANE_TEST_DATA_DIR).getChildFile ("lv2-session-0.2.2.ttl").loadFileAsString();
    ASSERT_TRUE (session.contains ("StateString")) << "fixture missing";
    ASSERT_FALSE (session.contains ("\"size\"")) << "the fixture must hold no port value of a parameter";

    auto restored = loadLv2 (48000.0, 512, [&] (juce::AudioPluginInstance& instance)
                             { instance.setStateInformation (session.toRawUTF8(), (int) session.getNumBytesAsUTF8()); });
    ASSERT_NE (restored, nullptr);
    render (*restored, 512, 4096);

    const std::vector<float> saved { 0.61f, 0.9f, 0.25f, 0.4f, 3.0f };
    const auto values = pluginValues (*restored);
    ASSERT_EQ (values.size(), saved.size());
    for (size_t i = 0; i < saved.size(); ++i)
        EXPECT_NEAR (values[i], saved[i], 1.0e-6f) << "parameter " << i;
}

// With the editor open, the plug-in passes its own changes on to the host as
// writes to the parameters' ports, through the UI's write function: after a
// session that holds no port values (one saved with 0.2.2), the host's
// parameters read the values the plug-in restored, and the values the host
// writes back to the ports do not move the plug-in's.
TEST (Lv2Bundle, WithTheEditorOpenTheHostsPortsFollowTheStateThePluginRestored)
{
    TestDisplay testDisplay;
    ASSERT_TRUE (testDisplay.hasDisplay()) << "needs a display; the test command starts Xvfb";

    // The saved values as the ports carry them: percent, hertz (200 x 80^0.4) and dB.
    const std::pair<const char*, float> saved[] = { { "Size", 61.0f }, { "Amount", 90.0f }, { "Density", 25.0f }, { "Tone", 1154.16f }, { "Output Gain", 3.0f } };
    const auto session = juce::File (KESTRANE_TEST_DATA_DIR).getChildFile ("lv2-session-0.2.2.ttl").loadFileAsString();

    auto instance = loadLv2();
    ASSERT_NE (instance, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);

    const auto hostReadsTheSavedValues = [&]
    {
        for (const auto& [name, value] : saved)
            if (auto* port = lv2Parameter (*instance, name); std::abs (plainValue (*port, port->getValue()) - value) > 0.05f)
                return false;
        return true;
    };
    ASSERT_FALSE (hostReadsTheSavedValues());

    instance->setStateInformation (session.toRawUTF8(), (int) session.getNumBytesAsUTF8());
    const auto restored = pluginValues (*instance);

    // The UI writes on the message thread; the host hands the values to the
    // plug-in's ports with the blocks that follow.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (! hostReadsTheSavedValues() && juce::Time::getMillisecondCounter() < deadline)
    {
        render (*instance, 512, 512);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    EXPECT_TRUE (hostReadsTheSavedValues());
    render (*instance, 512, 2048);
    EXPECT_EQ (pluginValues (*instance), restored);
    editor.reset();
}

// A host automating the parameters, through the LV2 bundle's control ports and
// through the VST3 module's parameters, moving every parameter on every block:
// the same values in give the same samples out, block by block.
TEST (Lv2Bundle, AutomationSoundsExactlyLikeTheVst3Module)
{
    constexpr int blockSize = 256, length = 24000;
    auto lv2 = loadLv2 (48000.0, blockSize);
    auto vst3 = KestraneHost::load (48000.0, blockSize);
    ASSERT_NE (lv2, nullptr);
    ASSERT_NE (vst3, nullptr);
    vst3->setPlayConfigDetails (2, 2, 48000.0, blockSize);
    vst3->prepareToPlay (48000.0, blockSize);

    const auto automated = [&] (juce::AudioPluginInstance& instance)
    {
        juce::AudioBuffer<float> audio (2, length);
        audio.clear();
        juce::Random random (5);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < length / 2; ++i)
                audio.setSample (channel, i, random.nextFloat() - 0.5f);

        juce::MidiBuffer midi;
        for (int position = 0, block = 0; position < length; position += blockSize, ++block)
        {
            // Each parameter steps through eighths of its range on a path of its own.
            for (const auto& [name, step] : { std::pair { "Size", 1 }, { "Amount", 2 }, { "Density", 4 }, { "Tone", 5 }, { "Output Gain", 7 } })
                setPortValue (instance, name, (float) ((block * step + 3) % 9) / 8.0f, *lv2);

            juce::AudioBuffer<float> slice (audio.getArrayOfWritePointers(), 2, position, std::min (blockSize, length - position));
            instance.processBlock (slice, midi);
        }
        return audio;
    };

    const auto fromLv2 = automated (*lv2);
    EXPECT_TRUE (identical (fromLv2, automated (*vst3)));
    EXPECT_GT (fromLv2.getMagnitude (length / 2, length / 2), 1.0e-3f) << "the room rings after the input stops";
}

// The same processor behind both formats: the same audio in gives the same
// samples out.
TEST (Lv2Bundle, SoundsExactlyLikeTheVst3Module)
{
    for (const int blockSize : { 64, 512, 1000 })
    {
        SCOPED_TRACE (blockSize);
        auto lv2 = loadLv2 (44100.0, blockSize);
        auto vst3 = KestraneHost::load (44100.0, blockSize);
        ASSERT_NE (lv2, nullptr);
        ASSERT_NE (vst3, nullptr);
        vst3->setPlayConfigDetails (2, 2, 44100.0, blockSize);
        vst3->prepareToPlay (44100.0, blockSize);

        const auto fromLv2 = render (*lv2, blockSize);
        const auto fromVst3 = render (*vst3, blockSize);
        EXPECT_TRUE (identical (fromLv2, fromVst3));
        EXPECT_GT (fromLv2.getMagnitude (12000, 12000), 1.0e-3f) << "the room rings after the input stops";
    }
}

//==============================================================================
// The app on a display with no audio hardware and no JACK server: it opens its
// window, keeps running, and ends when asked.
TEST (Standalone, StartsOnTheTestDisplayAndShowsItsWindow)
{
    TestDisplay testDisplay;
    ASSERT_TRUE (testDisplay.hasDisplay()) << "needs a display; the test command starts Xvfb";

    TestCommands::Running app ({ standaloneApp.toStdString() });
    ASSERT_TRUE (app.started());

    bool shown = false;
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (! shown && juce::Time::getMillisecondCounter() < deadline)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        shown = KestraneTest::findWindowNamed (testDisplay.getDisplay(), "Kestrane") != 0;
    }

    EXPECT_TRUE (shown) << "no window named Kestrane appeared";
    std::this_thread::sleep_for (std::chrono::seconds (1));

    app.signal (SIGTERM);
    const auto finished = app.finish();
    EXPECT_TRUE (finished.exitCode == 0 || finished.exitCode == 128 + SIGTERM)
        << "exit " << finished.exitCode << "\n"
        << finished.err;
}
