// What any VST3 host relies on before it ever plays a note: the module's
// factory read directly through the VST3 interfaces, the moduleinfo.json that
// hosts read without loading the module, the bus arrangements a host may offer,
// latency and tail.

#include "BareVst3Host.h"

using namespace KestraneHost;

namespace
{
    // The parameter is a reference to an array of five chars, four characters and the terminator,
    // so a literal of another length does not compile. The first character lands in the highest
    // byte: "Frrw" gives 0x46727277.
    constexpr Steinberg::uint32 fourCC (const char (&code)[5])
    {
        // Each character passes through unsigned char first: where plain char is signed, one above
        // 0x7F would otherwise widen with its high bits set and spoil the bytes beside it.
        return ((Steinberg::uint32) (unsigned char) code[0] << 24) | ((Steinberg::uint32) (unsigned char) code[1] << 16)
               | ((Steinberg::uint32) (unsigned char) code[2] << 8) | (Steinberg::uint32) (unsigned char) code[3];
    }

    juce::String cidText (const Steinberg::TUID cid)
    {
        // Room for 32 hexadecimal digits and the terminator that toString writes.
        char text[33] {};
        Steinberg::FUID::fromTUID (cid).toString (text);
        return text;
    }

    // What differs from class to class. The other three words of the id, and the remaining fields,
    // are the same for each class and are spelled out in the test.
    struct ExpectedClass
    {
        const char* category;
        Steinberg::uint32 word2;
        const char* subCategories;
    };

    // The order matters: entry i is compared with the class the factory reports at index i.
    const ExpectedClass expectedClasses[] = {
        { "Audio Module Class", 0x9182FAEB, "Fx|Reverb" },
        { "Component Controller Class", 0x1234ABCD, "Fx|Reverb" },
        { "Plugin Compatibility Class", 0xC0DEF00D, "" },
    };

    // Steinberg's moduleinfo.json allows trailing commas; JSON does not.
    juce::var readModuleInfo()
    {
        // A file that can't be read yields empty text, which shows up later as a parse result that
        // is not an object.
        const auto text = juce::File (modulePath()).getChildFile ("Contents/Resources/moduleinfo.json").loadFileAsString();
        juce::String strict;
        for (int i = 0; i < text.length(); ++i)
        {
            // A comma is dropped only if the next character that isn't white space closes an
            // object or array. In "[1, 2, ]" the first comma is followed by 2 and stays, the
            // second by the bracket and goes, leaving "[1, 2 ]".
            if (text[i] == ',')
            {
                auto next = i + 1;
                while (next < text.length() && juce::CharacterFunctions::isWhitespace (text[next]))
                    ++next;
                if (next < text.length() && (text[next] == '}' || text[next] == ']'))
                    continue;
            }
            strict += text[i];
        }
        // Text that does not parse comes back as a void var, so callers check isObject() before
        // reading fields.
        return juce::JSON::parse (strict);
    }
}

TEST (HostConformance, FactoryInformation)
{
    Vst3Module module;
    ASSERT_TRUE (module.entered) << "ModuleEntry of " << sharedObject().getFullPathName();
    ASSERT_NE (module.factory, nullptr);

    Steinberg::PFactoryInfo info;
    ASSERT_EQ (module.factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Ferrow Audio");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    // Compared for equality, not as a bit test, so an additional flag fails too.
    EXPECT_EQ (info.flags, (Steinberg::int32) Steinberg::PFactoryInfo::kUnicode);
}

TEST (HostConformance, ThreeClassesInOrderWithTheirIdsAndCategories)
{
    Vst3Module module;
    auto* factory = module.factory2();
    ASSERT_NE (factory, nullptr) << "IPluginFactory2";
    // Asserted before the loop, which indexes the three entries of expectedClasses by the
    // factory's class index.
    ASSERT_EQ (factory->countClasses(), 3);

    for (int i = 0; i < 3; ++i)
    {
        const auto& expected = expectedClasses[i];
        Steinberg::PClassInfo2 info;
        ASSERT_EQ (factory->getClassInfo2 (i, &info), Steinberg::kResultOk);

        // For the first class the four words are 0xABCDEF01, 0x9182FAEB, 0x46727277 and
        // 0x4B746E31; just the second changes between classes.
        const Steinberg::FUID expectedId (0xABCDEF01, expected.word2, fourCC ("Frrw"), fourCC ("Ktn1"));
        EXPECT_TRUE (Steinberg::FUID::fromTUID (info.cid) == expectedId) << "class " << i << ": " << cidText (info.cid);
        EXPECT_STREQ (info.category, expected.category);
        EXPECT_STREQ (info.name, "Kestrane");
        EXPECT_STREQ (info.vendor, "Ferrow Audio");
        EXPECT_STREQ (info.version, "0.2.2");
        EXPECT_STREQ (info.sdkVersion, "VST 3.7.12");
        EXPECT_STREQ (info.subCategories, expected.subCategories) << expected.category;
        EXPECT_EQ (info.classFlags, 0u);
        EXPECT_EQ (info.cardinality, (Steinberg::int32) Steinberg::PClassInfo::kManyInstances);
    }

    // The factory is reference counted; this reference is given back while the module object is
    // still in scope.
    factory->release();
}

// The file's general fields are held against literals, its class list against what the loaded
// factory reports, entry by entry in the same order.
TEST (HostConformance, ModuleInfoAgreesWithTheFactory)
{
    const auto info = readModuleInfo();
    // Must stop here on failure: indexing a var that isn't an object yields void values, whose
    // empty text would satisfy the URL and E-Mail checks below.
    ASSERT_TRUE (info.isObject()) << "moduleinfo.json does not parse";

    EXPECT_EQ (info["Name"].toString(), juce::String ("Kestrane"));
    EXPECT_EQ (info["Version"].toString(), juce::String ("0.2.2"));
    EXPECT_EQ (info["Factory Info"]["Vendor"].toString(), juce::String ("Ferrow Audio"));
    EXPECT_EQ (info["Factory Info"]["URL"].toString(), juce::String());
    EXPECT_EQ (info["Factory Info"]["E-Mail"].toString(), juce::String());
    EXPECT_TRUE ((bool) info["Factory Info"]["Flags"]["Unicode"]);

    Vst3Module module;
    auto* factory = module.factory2();
    ASSERT_NE (factory, nullptr);
    // Points into the array owned by info, which therefore has to outlive the loop.
    const auto* classes = info["Classes"].getArray();
    ASSERT_NE (classes, nullptr);
    ASSERT_EQ (classes->size(), factory->countClasses());

    for (int i = 0; i < classes->size(); ++i)
    {
        const auto& entry = classes->getReference (i);
        Steinberg::PClassInfo2 fromFactory;
        ASSERT_EQ (factory->getClassInfo2 (i, &fromFactory), Steinberg::kResultOk);

        juce::StringArray subCategories;
        // An entry without such an array leaves the list empty. It then joins to empty text, which
        // matches a class whose subcategories are empty in the factory.
        if (auto* list = entry["Sub Categories"].getArray())
            for (const auto& s : *list)
                subCategories.add (s.toString());

        EXPECT_EQ (entry["CID"].toString(), cidText (fromFactory.cid)) << "class " << i;
        EXPECT_EQ (entry["Category"].toString(), juce::String (fromFactory.category));
        EXPECT_EQ (entry["Name"].toString(), juce::String (fromFactory.name));
        EXPECT_EQ (entry["Vendor"].toString(), juce::String (fromFactory.vendor));
        EXPECT_EQ (entry["Version"].toString(), juce::String (fromFactory.version));
        EXPECT_EQ (entry["SDKVersion"].toString(), juce::String (fromFactory.sdkVersion));
        // The file lists subcategories separately while the factory has one string: "Fx" and
        // "Reverb" join to "Fx|Reverb".
        EXPECT_EQ (subCategories.joinIntoString ("|"), juce::String (fromFactory.subCategories));
        EXPECT_EQ ((int) entry["Class Flags"], (int) fromFactory.classFlags);
    }

    factory->release();
}

// A host offers arrangements one after another; only matching mono or stereo
// pairs are accepted, and a refusal leaves the plug-in working as before.
TEST (HostConformance, BusArrangements)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    // Both accepted pairs come first, so each refusal is tried on an instance already set to
    // stereo. Three channels appear both as LCR and as discrete channels, so the refusal is
    // checked for named and unnamed speakers alike.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::createLCR(), Set::createLCR(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::discreteChannels (3), Set::discreteChannels (3), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        const auto description = c.in.getDescription() + " -> " + c.out.getDescription();

        // Taken anew in each round, because an accepted case changes the layout that a later
        // refusal must preserve.
        const auto before = instance->getBusesLayout();
        EXPECT_EQ (instance->setBusesLayout (layout), c.accepted) << description;

        if (! c.accepted)
        {
            EXPECT_TRUE (instance->getBusesLayout() == before) << description << " changed the layout";
        }

        // Whatever happened, the plug-in still plays with the layout it has.
        const auto channels = instance->getTotalNumOutputChannels();
        // The layout is changed only while the instance is not prepared: each round prepares after
        // the attempt and releases at its end, ahead of the next offer.
        instance->prepareToPlay (48000.0, 128);
        // The output count sizes the buffer for input as well, since the accepted layouts have
        // equal counts: one channel in the first round, two from then on.
        auto buffer = noise (channels, 128, 5);
        juce::MidiBuffer midi;
        instance->processBlock (buffer, midi);
        for (int ch = 0; ch < channels; ++ch)
            for (int n = 0; n < 128; ++n)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, n))) << description;
        instance->releaseResources();
    }
}

TEST (HostConformance, NoLatencyAndATailThatFollowsSizeAndDensity)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 256);
    EXPECT_EQ (instance->getLatencySamples(), 0);

    // Sets both parameters on the shared instance, so a call does not depend on what the previous
    // one left behind.
    auto tailFor = [&] (const char* size, const char* density)
    {
        setText (*instance, "Size", size);
        setText (*instance, "Density", density);
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        instance->processBlock (buffer, midi);  // the host learns of the new tail after a block
        return instance->getTailLengthSeconds();
    };

    const auto small = tailFor ("0.1", "50%"), large = tailFor ("0.9", "50%");
    // Size stays at 0.5 here and density at 50% in the pair above, so each difference comes from
    // one parameter alone.
    const auto sparse = tailFor ("0.5", "0%"), dense = tailFor ("0.5", "100%");

    EXPECT_GT (small, 0.0);
    // The margins are in seconds: 0.05 is 2400 samples at 48 kHz, and the 0.03 below is 1440.
    EXPECT_GT (large - small, 0.05) << "taps of a larger room reach further";
    EXPECT_GT (dense - sparse, 0.03) << "more taps reach further";
    instance->releaseResources();
}
