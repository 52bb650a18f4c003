/*
 * Checks the processor as a host sees it: which bus layouts it accepts, its fixed answers, and how
 * its programs set the parameters. Each test builds its own processor, so no selected program
 * carries over into another test. Several program tests select by index and compare the texts the
 * parameters then show, gathered by one helper. Another listens to the notifications instead, and
 * the last one calls from three threads at once.
 */
#include "core/Parameters.h"
#include "core/PluginProcessor.h"
#include "core/Programs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    using Set = juce::AudioChannelSet;

    // Builds a layout with exactly one bus each way. A disabled set still takes up an entry in the
    // list, so "no input" here differs from a layout with no buses at all.
    juce::AudioProcessor::BusesLayout layout (Set input, Set output)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (input);
        l.outputBuses.add (output);
        return l;
    }

    // Texts come in the order the processor holds its parameters, so an expected list must keep
    // that order. Comparing texts covers value and formatting together, but two values that round
    // to the same text count as equal.
    std::vector<juce::String> parameterTexts (KestraneAudioProcessor& processor)
    {
        std::vector<juce::String> texts;
        for (auto* p : processor.getParameters())
            texts.push_back (p->getCurrentValueAsText());
        return texts;
    }
}

TEST (Processor, AcceptsOnlyMonoAndStereoThroughLayouts)
{
    KestraneAudioProcessor processor;

    struct Case
    {
        Set in, out;
        bool accepted;
        const char* what;
    };
    // Equal input and output are not enough: LCR and 5.1 match on both sides and must still be
    // refused.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true, "mono -> mono" },
        { Set::stereo(), Set::stereo(), true, "stereo -> stereo" },
        { Set::mono(), Set::stereo(), false, "mono -> stereo" },
        { Set::stereo(), Set::mono(), false, "stereo -> mono" },
        { Set::disabled(), Set::stereo(), false, "no input" },
        { Set::stereo(), Set::disabled(), false, "no output" },
        { Set::create5point1(), Set::create5point1(), false, "5.1 -> 5.1" },
        { Set::createLCR(), Set::createLCR(), false, "LCR -> LCR" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout (c.in, c.out)), c.accepted) << c.what;

    // Both bus lists are empty here, where the disabled cases above still hold one entry each.
    juce::AudioProcessor::BusesLayout empty;
    EXPECT_FALSE (processor.checkBusesLayoutSupported (empty)) << "absent buses";

    // The checks above only ask about layouts and apply none, so the processor still has the buses
    // it was built with.
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2) << "stereo by default";
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), juce::String ("Input"));
    EXPECT_EQ (processor.getBus (false, 0)->getName(), juce::String ("Output"));
}

TEST (Processor, HostFacingAnswers)
{
    KestraneAudioProcessor processor;
    EXPECT_EQ (processor.getName(), juce::String ("Kestrane"));
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getLatencySamples(), 0);
    // A null pointer tells the host that there is no bypass parameter to drive.
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
}

TEST (Programs, FreshInstanceStartsOnAirWithTheParameterDefaultsIntact)
{
    KestraneAudioProcessor processor;
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // These are the same texts that the table in the next test gives for program 0, so the
    // defaults and "Air" have to be changed together.
    EXPECT_EQ (parameterTexts (processor), (std::vector<juce::String> { "Tight 18%", "22%", "50%", "6.66 kHz", "+0.0 dB" }));

    Kestrane::forEachParameter ([&] (const Kestrane::Parameters::Description& description)
                                {
        auto* ranged = processor.parameters.tree().getParameter (description.id);
        // A failed ASSERT leaves only this call of the lambda, yet it keeps the null pointer from
        // being used below.
        ASSERT_NE (ranged, nullptr) << description.id;
        // getDefaultValue gives a position from 0 to 1, so it goes back through the range before
        // it is compared with the plain default.
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), description.defaultValue) << description.id; },
                                Kestrane::Parameters::table);
}

TEST (Programs, EachProgramShowsItsTexts)
{
    struct Case
    {
        int index;
        const char* name;
        std::vector<juce::String> texts;
    };
    const Case cases[] = {
        { 0, "Air", { "Tight 18%", "22%", "50%", "6.66 kHz", "+0.0 dB" } },
        { 1, "Booth", { "Tight 10%", "18%", "70%", "2.77 kHz", "+0.0 dB" } },
        { 2, "Snap", { "Tight 14%", "37%", "30%", "10.32 kHz", "+0.0 dB" } },
        { 3, "Hall", { "Hall 86%", "22%", "80%", "1.79 kHz", "+0.0 dB" } },
        { 4, "Plate", { "Medium 48%", "37%", "100%", "480 Hz", "+0.0 dB" } },
    };

    KestraneAudioProcessor processor;
    // Pins the length of the table above: a sixth program fails here instead of going untested.
    EXPECT_EQ (processor.getNumPrograms(), 5);

    for (const auto& c : cases)
    {
        // Move the output gain away first: every program sets it back to 0 dB.
        processor.parameters.tree().getParameter ("outputGain")->setValueNotifyingHost (0.9f);
        // The first pass selects program 0, which a new processor already has. Its "+0.0 dB"
        // therefore shows that selecting the current program applies its values again.
        processor.setCurrentProgram (c.index);
        EXPECT_EQ (processor.getCurrentProgram(), c.index);
        EXPECT_EQ (processor.getProgramName (c.index), juce::String (c.name));
        EXPECT_EQ (parameterTexts (processor), c.texts) << c.name;
    }
}

TEST (Programs, InvalidIndicesAndRenamingAreIgnored)
{
    KestraneAudioProcessor processor;
    // Starting from 2 rather than 0 makes a fall back to the first program visible.
    processor.setCurrentProgram (2);
    const auto before = parameterTexts (processor);

    // With five programs the valid indices are 0 to 4, so 5 is the first one past the end.
    for (int bad : { 5, -1, 100 })
    {
        processor.setCurrentProgram (bad);
        EXPECT_EQ (processor.getCurrentProgram(), 2);
        EXPECT_EQ (parameterTexts (processor), before);
        EXPECT_EQ (processor.getProgramName (bad), juce::String());
    }

    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getProgramName (0), juce::String ("Air"));
}

// LV2 hosts save presets under their names, and the LV2 bundle quotes them in
// its description: letters, digits and spaces only keep both safe everywhere.
TEST (Programs, NamesArePlainAsciiThatSuitFileNames)
{
    KestraneAudioProcessor processor;

    for (int i = 0; i < processor.getNumPrograms(); ++i)
    {
        const auto name = processor.getProgramName (i);
        EXPECT_TRUE (name.isNotEmpty());
        EXPECT_TRUE (name.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ")) << name;
        // The set of allowed characters includes the space, so a leading or trailing one shows
        // only here.
        EXPECT_EQ (name, name.trim());
    }
}

TEST (Programs, ApplyingAProgramNotifiesTheHostOfEveryParameter)
{
    // Keeps each notification as index and value, in order of arrival. The vector has no lock, so
    // the test relies on the callbacks arriving on the thread that selects the program.
    struct Recorder : juce::AudioProcessorListener
    {
        std::vector<std::pair<int, float>> changes;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { changes.emplace_back (index, value); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    };

    KestraneAudioProcessor processor;
    Recorder recorder;
    processor.addListener (&recorder);

    // Selecting the same program twice sends the same five values again, and nothing else.
    processor.setCurrentProgram (3);
    processor.setCurrentProgram (3);
    // The recorder is declared after the processor and so is destroyed first; removing it keeps
    // the processor from holding a pointer to a dead listener.
    processor.removeListener (&recorder);

    // The host hears normalised positions, whichever way a program gives its values.
    std::vector<float> expected;
    Kestrane::forEachParameter ([&] (const Kestrane::Parameters::Description& description, float value)
                                {
        const juce::NormalisableRange<float> range (description.start, description.end, description.interval, description.skew);
        // A plain value is turned into its position in the range; the other kind is a position
        // already and goes in unchanged.
        expected.push_back (description.programValue == Kestrane::Parameters::ProgramValue::plain ? range.convertTo0to1 (value) : value); },
                                Kestrane::Parameters::table,
                                Kestrane::Programs::bank[3].values);

    ASSERT_EQ (recorder.changes.size(), 2 * expected.size());

    for (size_t i = 0; i < recorder.changes.size(); ++i)
    {
        // Each selection must report in parameter order. With five parameters, change 7 belongs to
        // the second selection and must carry index 7 % 5 = 2.
        EXPECT_EQ (recorder.changes[i].first, (int) (i % expected.size()));
        EXPECT_NEAR (recorder.changes[i].second, expected[i % expected.size()], 1.0e-6f);
    }
}

// Hosts select programs, save states and ask which program is current from
// threads of their own, at the same time. Every answer must be a real
// program and a state that loads; the ThreadSanitizer build checks the
// accesses themselves.
TEST (Programs, ProgramCallsFromSeveralThreadsAtOnce)
{
    KestraneAudioProcessor processor;
    std::atomic<bool> running { true };
    // Atomic because the saver and the main thread both count up. It is read for the result only
    // after both threads have joined.
    std::atomic<int> outOfRange { 0 };

    std::thread selector ([&]
                          {
        // The remainder keeps every index valid, so each call really selects a program and none is
        // ignored.
        for (int i = 0; running.load(); ++i)
            processor.setCurrentProgram (i % processor.getNumPrograms()); });

    std::thread saver ([&]
                       {
        while (running.load())
        {
            // A new block on each pass, so that the processor is the only thing the threads share
            // besides the flag and the counter.
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            if (! juce::isPositiveAndBelow (processor.getCurrentProgram(), processor.getNumPrograms()))
                ++outOfRange;
        } });

    for (int i = 0; i < 2000; ++i)
        if (! juce::isPositiveAndBelow (processor.getCurrentProgram(), processor.getNumPrograms()))
            ++outOfRange;

    // The loop above may finish quickly; the pause lets the other two threads go on overlapping
    // for a while.
    juce::Thread::sleep (200);
    // The flag must fall before the joins, or both loops would run for ever. The joins must come
    // before the processor goes out of scope, since the threads hold it by reference.
    running = false;
    selector.join();
    saver.join();
    EXPECT_EQ (outOfRange.load(), 0);
}
