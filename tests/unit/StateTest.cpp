/*
 * Saves plug-in state to a memory block, loads it into a processor, and compares what the
 * processor then holds with what it held before or with fixed values. Small helpers build the
 * blocks: one goes through the framework's XML reader and writer, another wraps raw text untouched
 * so that damaged documents keep their damage. A snapshot of the parameters, editor size and
 * program is the yardstick for both "restored everything" and "changed nothing". Valid blocks are
 * checked first, then malformed, out-of-range, oversized and deeply nested ones, and last the
 * content this version does not know but has to keep.
 */
#include "HostileStates.h"
#include "ProcessorHarness.h"
#include "core/Parameters.h"

#include <gtest/gtest.h>

using namespace KestraneTest;

namespace
{
    juce::MemoryBlock saveState (KestraneAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    /** A block holding the text as it stands, as a damaged or hand-made project may. */
    juce::MemoryBlock blockFromText (const juce::String& text)
    {
        return stateBlock (text);
    }

    // Parses the text and writes it back out with the framework, so the block gets a correct
    // header and length. The text must be well-formed, because the parsed element is what gets
    // written; damaged documents have to go through blockFromText or be put together byte by byte.
    juce::MemoryBlock blockFromXml (const juce::String& xml)
    {
        juce::MemoryBlock block;
        juce::XmlDocument document (xml);
        auto element = document.getDocumentElement();
        EXPECT_NE (element, nullptr) << xml;
        juce::AudioProcessor::copyXmlToBinary (*element, block);
        return block;
    }

    // Values in the parameters' own units, not 0 to 1, in the order of the parameter table. The
    // tests compare against literal lists such as 0.5, 0.25, 0.75, 0.125, -6.5, so adding or
    // reordering a parameter means changing those lists and params() together.
    std::vector<float> plainValues (KestraneAudioProcessor& processor)
    {
        std::vector<float> values;
        Kestrane::forEachParameter ([&] (const Kestrane::Parameters::Description& description)
                                    { values.push_back (processor.parameters.tree().getRawParameterValue (description.id)->load()); },
                                    Kestrane::Parameters::table);
        return values;
    }

    // What a load may change, copied at one moment so that it can be compared after the processor
    // has moved on. Unknown attributes and elements are not part of it; the tests that care about
    // those look at the saved XML.
    struct Snapshot
    {
        std::vector<float> values;
        int width, height, program;

        explicit Snapshot (KestraneAudioProcessor& p)
            : values (plainValues (p)),
              width (p.session.getEditorSize().width),
              height (p.session.getEditorSize().height),
              program (p.getCurrentProgram())
        {
        }

        // Floats are compared exactly, so a value that drifted by one bit counts as a change, and
        // a NaN makes a snapshot unequal even to itself.
        bool operator== (const Snapshot& other) const
        {
            return values == other.values && width == other.width && height == other.height && program == other.program;
        }
    };

    // The five parameter elements, with the size value pasted in as raw text so that a test can
    // store "nan" or "abc" there.
    const char* params (const char* size = "0.5")
    {
        // Static so that the returned pointer outlives the call. The next call replaces the text,
        // so use or copy the result before calling again.
        static juce::String text;
        text = juce::String ("<PARAM id=\"size\" value=\"") + size + "\"/><PARAM id=\"amount\" value=\"0.25\"/>"
                                                                     "<PARAM id=\"density\" value=\"0.75\"/><PARAM id=\"tone\" value=\"0.125\"/><PARAM id=\"outputGain\" value=\"-6.5\"/>";
        return text.toRawUTF8();
    }
}

TEST (State, FreshInstanceWritesTheDocumentedBlock)
{
    KestraneAudioProcessor processor;
    const auto block = saveState (processor);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());

    // Eight header bytes and the closing zero make nine. Stopping here keeps the reads below
    // inside the block and the subtraction from going under zero.
    ASSERT_GT (block.getSize(), 9u);
    // The bytes 56 43 32 21 in memory, which spell "VC2!", read as a little-endian number.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    // The length field counts the text alone: not the eight header bytes, nor the terminating
    // zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (bytes + 8)));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    // Matched as one string, so the order of the attributes counts as well as their values, and
    // the version here has to follow the plug-in's.
    EXPECT_TRUE (text.contains ("<Parameters editorWidth=\"760\" editorHeight=\"380\" pluginVersion=\"0.2.2\" currentProgram=\"0\">"))
        << text;

    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), (int) Kestrane::numParameters);

    // A second untouched instance supplies the expected values, so the defaults are not repeated
    // here. The index works because plainValues walks the same table in the same order.
    KestraneAudioProcessor reference;
    const auto expected = plainValues (reference);
    size_t i = 0;
    Kestrane::forEachParameter ([&] (const Kestrane::Parameters::Description& description)
                                {
        const auto value = expected[i++];
        auto* param = xml->getChildByAttribute ("id", description.id);
        // A fatal assertion inside the lambda leaves only this callback; the test itself carries
        // on.
        ASSERT_NE (param, nullptr) << description.id;
        EXPECT_EQ (param->getTagName(), juce::String ("PARAM"));
        EXPECT_FLOAT_EQ ((float) param->getDoubleAttribute ("value"), value) << description.id; },
                                Kestrane::Parameters::table);
}

TEST (State, RoundTripRestoresEverything)
{
    KestraneAudioProcessor source;
    // The program comes first, so that whatever choosing it does to the parameters cannot
    // overwrite the values set next.
    source.setCurrentProgram (4);
    setPlain (source, "size", 0.6123f);
    setPlain (source, "amount", 0.0731f);
    setPlain (source, "density", 0.3333f);
    setPlain (source, "tone", 0.9876f);
    setPlain (source, "outputGain", -17.25f);
    source.session.setEditorSize (913, 577);
    const auto block = saveState (source);

    KestraneAudioProcessor target;
    target.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_TRUE (Snapshot (target) == Snapshot (source));
    EXPECT_EQ (target.getCurrentProgram(), 4);
    EXPECT_EQ (target.session.getEditorSize().width, 913);
    // Already covered by the snapshot, but a failure here prints the values, where the snapshot
    // comparison only reports false.
    EXPECT_EQ (plainValues (target), plainValues (source));

    // Saving the restored instance gives the same block again.
    EXPECT_EQ (saveState (target), block);
}

TEST (State, UnknownRootAttributesSurviveLoadAndSave)
{
    KestraneAudioProcessor processor;
    const auto block = blockFromXml (juce::String ("<Parameters futureFeature=\"yes\" editorWidth=\"600\">") + params() + "</Parameters>");
    processor.setStateInformation (block.getData(), (int) block.getSize());

    // The data pointer belongs to a temporary block that lives until the end of this statement.
    // The size comes from a second save, so the two must come out alike.
    auto xml = juce::AudioProcessor::getXmlFromBinary (saveState (processor).getData(), (int) saveState (processor).getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("futureFeature"), juce::String ("yes"));
    EXPECT_EQ (xml->getIntAttribute ("editorWidth"), 600);
}

TEST (State, MalformedOrForeignBlocksChangeNothing)
{
    // Each attribute differs from what the processors below start with (760 by 380, program 1), so
    // even a partial load would show in the snapshot.
    const auto good = blockFromXml (juce::String ("<Parameters editorWidth=\"999\" editorHeight=\"555\" currentProgram=\"2\">") + params() + "</Parameters>");

    // A copy of the good block with only its length field replaced, low byte first: 0x0512 is
    // stored as 12 05 00 00.
    auto withLength = [&] (juce::uint32 length)
    {
        juce::MemoryBlock b (good);
        juce::ByteOrder::littleEndianInt (b.getData());
        auto* bytes = static_cast<juce::uint8*> (b.getData());
        bytes[4] = (juce::uint8) (length & 0xff);
        bytes[5] = (juce::uint8) ((length >> 8) & 0xff);
        bytes[6] = (juce::uint8) ((length >> 16) & 0xff);
        bytes[7] = (juce::uint8) (length >> 24);
        return b;
    };

    auto wrongMagic = good;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    juce::MemoryBlock notXml;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("placeholder"), notXml);
    {
        // The header and length are valid here, so the block can only be refused for its text.
        const char garbage[] = "this is not xml at all <<<";
        juce::MemoryBlock raw;
        raw.append ("VC2!", 4);
        const juce::uint32 length = sizeof (garbage);
        raw.append (&length, 4);
        raw.append (garbage, sizeof (garbage));
        notXml = raw;
    }

    // Damaged text: the length field cuts the document inside a two-byte
    // character, and a run of lead bytes with nothing to follow them. The XML
    // reader would walk past the end of either.
    auto withBrokenCharacters = [] (bool cutInside)
    {
        // Written by hand: the framework's own writer escapes non-ASCII text.
        const std::string text = std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Parameters editorWidth=\"999\" note=\"caf\xc3\xa9\">")
                                 + params() + "</Parameters>";
        juce::MemoryBlock block;
        block.append ("VC2!", 4);
        // Position of the first byte of the two-byte é. A length of at + 1 takes in that byte and
        // leaves out its partner, though the whole text still follows in the block.
        const auto at = text.find ('\xc3');
        const auto length = (juce::uint32) (cutInside ? at + 1 : text.size() + 1);
        block.append (&length, 4);
        block.append (text.c_str(), text.size() + 1);

        // Eight bytes of header come before the text. The four bytes overwritten are the two of é,
        // the closing quote and the bracket after it; 0xf3 announces a four-byte character, and
        // what follows is plain "<PARAM".
        if (! cutInside)
            std::memset (static_cast<char*> (block.getData()) + 8 + at, 0xf3, 4);

        return block;
    };

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };
    const Case cases[] = {
        { "empty", {} },
        { "text cut inside a character", withBrokenCharacters (true) },
        { "a processing instruction inside the document (the reader would loop for ever)",
          blockFromText (juce::String ("<?xml version=\"1.0\"?><Parameters editorWidth=\"999\"><?pi?>text") + params() + "</Parameters>") },
        { "lead bytes with no continuation", withBrokenCharacters (false) },
        { "8 bytes", juce::MemoryBlock (good.getData(), 8) },
        { "wrong magic", wrongMagic },
        { "length 0", withLength (0) },
        { "text that is not XML", notXml },
        { "another root tag", blockFromXml (juce::String ("<Other editorWidth=\"999\">") + params() + "</Other>") },
        { "a truncated document", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
    };

    for (const auto& c : cases)
    {
        KestraneAudioProcessor processor;
        // Program 1 is neither a fresh instance's 0 nor the block's 2, so both a reset and a load
        // would be noticed.
        processor.setCurrentProgram (1);
        const Snapshot before (processor);
        processor.setStateInformation (c.block.getData(), (int) c.block.getSize());
        EXPECT_TRUE (Snapshot (processor) == before) << c.what;
    }

    // A length field larger than the data: the text is taken up to the end.
    KestraneAudioProcessor processor;
    const auto longLength = withLength ((juce::uint32) good.getSize() * 4);
    processor.setStateInformation (longLength.getData(), (int) longLength.getSize());
    EXPECT_EQ (processor.session.getEditorSize().width, 999);
    EXPECT_EQ (processor.getCurrentProgram(), 2);
}

TEST (State, AttributesAreCheckedAndClamped)
{
    // Sizes out of range are pulled to the nearest limit, while a program number out of range is
    // ignored and leaves program 1 in place. An attribute that is absent leaves its value alone: a
    // width of 700 by itself keeps the height of 380.
    struct Case
    {
        const char* root;
        int width, height, program;
    };
    const Case cases[] = {
        { "Parameters editorWidth=\"2000\" editorHeight=\"1000\"", 1200, 800, 1 },
        { "Parameters editorWidth=\"100\" editorHeight=\"0\"", 480, 320, 1 },
        { "Parameters editorWidth=\"wide\" editorHeight=\"-5\"", 480, 320, 1 },
        { "parameters editorWidth=\"700\"", 700, 380, 1 },  // the tag ignores case
        { "PARAMETERS currentProgram=\"3\"", 760, 380, 3 },
        { "Parameters currentProgram=\"7\"", 760, 380, 1 },
        { "Parameters currentProgram=\"-1\"", 760, 380, 1 },
        { "Parameters currentProgram=\"none\"", 760, 380, 0 },  // not a number reads as 0
        { "Parameters", 760, 380, 1 },                          // nothing to change
    };

    for (const auto& c : cases)
    {
        KestraneAudioProcessor processor;
        processor.setCurrentProgram (1);
        // The closing tag repeats the root's own spelling, so the case variants remain
        // well-formed. A root without attributes has no space and is taken whole.
        const auto tag = juce::String (c.root).upToFirstOccurrenceOf (" ", false, false);
        const auto block = blockFromXml ("<" + juce::String (c.root) + ">" + params() + "</" + tag + ">");
        processor.setStateInformation (block.getData(), (int) block.getSize());

        EXPECT_EQ (processor.session.getEditorSize().width, c.width) << c.root;
        EXPECT_EQ (processor.session.getEditorSize().height, c.height) << c.root;
        EXPECT_EQ (processor.getCurrentProgram(), c.program) << c.root;

        // The parameters come from the state, never from the program.
        EXPECT_EQ (plainValues (processor), (std::vector<float> { 0.5f, 0.25f, 0.75f, 0.125f, -6.5f })) << c.root;
    }
}

// Stored values are clamped to the parameter's range; a value that is not a
// number at all counts as missing, so the parameter takes its default instead
// of carrying NaN to the audio.
TEST (State, StoredValuesOutsideTheRangeAreClampedAndNaNTakesTheDefault)
{
    // The default is read from the parameter, and converted because getDefaultValue gives it on
    // the 0 to 1 scale.
    KestraneAudioProcessor reference;
    auto* sizeParameter = reference.parameters.tree().getParameter ("size");
    const auto sizeDefault = sizeParameter->convertFrom0to1 (sizeParameter->getDefaultValue());

    struct Case
    {
        const char* stored;
        float expected;
    };
    // Text that is no number, like "abc", reads as 0 and is kept as 0; only NaN leads to the
    // default. 1e39 is beyond the largest float, about 3.4e38, and ends at the top of the range
    // like infinity.
    const Case cases[] = {
        { "nan", sizeDefault },
        { "-nan", sizeDefault },
        { "inf", 1.0f },
        { "-inf", 0.0f },
        { "1e39", 1.0f },
        { "-7", 0.0f },
        { "0.625", 0.625f },
        { "abc", 0.0f },
    };

    for (const auto& c : cases)
    {
        KestraneAudioProcessor processor;
        const auto block = blockFromXml (juce::String ("<Parameters>") + params (c.stored) + "</Parameters>");
        processor.setStateInformation (block.getData(), (int) block.getSize());

        // NaN equals nothing, so one that slipped through would fail here. The amount shows that a
        // bad neighbour does not disturb the other parameters.
        EXPECT_EQ (processor.parameters.tree().getRawParameterValue ("size")->load(), c.expected) << c.stored;
        EXPECT_EQ (processor.parameters.tree().getRawParameterValue ("amount")->load(), 0.25f) << c.stored;
    }
}

// A damaged document may name an attribute twice. The value the plug-in
// uses is the one its next save writes, so save, load and save agree.
TEST (State, RepeatedAttributesReadAsTheyAreSaved)
{
    // The two heights stand on either side of the width, and the later one, 555, is expected to
    // win.
    KestraneAudioProcessor processor;
    const auto block = blockFromXml (juce::String ("<Parameters editorHeight=\"333\" editorWidth=\"700\" editorHeight=\"555\">")
                                     + params() + "</Parameters>");
    processor.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (processor.session.getEditorSize().height, 555);
    EXPECT_EQ (processor.session.getEditorSize().width, 700);

    const auto saved = saveState (processor);
    KestraneAudioProcessor reloaded;
    reloaded.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (reloaded.session.getEditorSize().height, 555);
    EXPECT_TRUE (saveState (reloaded) == saved);
}

// Megabytes of state: a document with a four-megabyte attribute, and three
// megabytes of noise behind a valid header. The first loads (the huge value
// reads as a number and is clamped), the second changes nothing.
TEST (State, BlocksOfMegabytes)
{
    KestraneAudioProcessor processor;
    const auto huge = juce::String::repeatedString ("9", 4 * 1024 * 1024);
    const auto block = blockFromXml ("<Parameters editorWidth=\"" + huge + "\">" + juce::String (params()) + "</Parameters>");
    processor.setStateInformation (block.getData(), (int) block.getSize());
    // Only the limits are checked: which of them millions of nines end up at is left open.
    EXPECT_GE (processor.session.getEditorSize().width, Kestrane::EditorSize::minimumWidth);
    EXPECT_LE (processor.session.getEditorSize().width, Kestrane::EditorSize::maximumWidth);
    EXPECT_EQ (plainValues (processor), (std::vector<float> { 0.5f, 0.25f, 0.75f, 0.125f, -6.5f }));

    const juce::uint32 length = 3 * 1024 * 1024;
    juce::MemoryBlock noise (8 + (size_t) length);
    auto* bytes = static_cast<juce::uint8*> (noise.getData());
    std::memcpy (bytes, "VC2!", 4);
    std::memcpy (bytes + 4, &length, 4);
    // A fixed seed, so each run loads the same noise.
    juce::Random random (3);
    for (juce::uint32 i = 0; i < length; ++i)
        bytes[8 + i] = (juce::uint8) random.nextInt (256);

    KestraneAudioProcessor other;
    const Snapshot before (other);
    other.setStateInformation (noise.getData(), (int) noise.getSize());
    EXPECT_TRUE (Snapshot (other) == before);
}

// Damaged or malicious documents, loaded on a thread with a small stack as some
// hosts load projects: deep nesting is refused whole (the XML reader would
// recurse once per level), nesting-like text that does not nest still loads,
// and document-type entities are never expanded.
TEST (State, HostileDocumentsNeitherCrashNorHalfLoad)
{
    for (const auto& hostile : hostileStates())
    {
        SCOPED_TRACE (hostile.name);
        KestraneAudioProcessor processor;
        processor.setCurrentProgram (1);
        const Snapshot before (processor);
        const auto block = stateBlock (hostile.document);

        runWithSmallStack ([&]
                           { processor.setStateInformation (block.getData(), (int) block.getSize()); });

        // A document marked as loading must therefore carry a width of 999 and the five values of
        // params(); any other must leave no trace at all.
        if (hostile.loads)
        {
            EXPECT_EQ (processor.session.getEditorSize().width, 999);
            EXPECT_EQ (plainValues (processor), (std::vector<float> { 0.5f, 0.25f, 0.75f, 0.125f, -6.5f }));
        }
        else
        {
            EXPECT_TRUE (Snapshot (processor) == before);
        }

        // A valid state still loads afterwards.
        KestraneAudioProcessor source;
        // Loaded into the same processor that has just met the hostile document, with program 3
        // instead of 1 so that the change is visible.
        source.setCurrentProgram (3);
        const auto valid = saveState (source);
        processor.setStateInformation (valid.getData(), (int) valid.getSize());
        EXPECT_TRUE (Snapshot (processor) == Snapshot (source));
    }
}

// Unknown elements of a shallow document survive a load and a save, as unknown
// attributes do: other versions may store more than this one reads.
TEST (State, ShallowUnknownElementsSurviveLoadAndSave)
{
    KestraneAudioProcessor processor;
    // The unknown element has a child of its own, so the test covers nested content and not just
    // the attributes of the top one.
    const auto block = blockFromXml (juce::String ("<Parameters><FUTURE kind=\"curve\"><POINT x=\"0.5\"/></FUTURE>")
                                     + params() + "</Parameters>");
    processor.setStateInformation (block.getData(), (int) block.getSize());

    const auto saved = saveState (processor);
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    auto* future = xml->getChildByName ("FUTURE");
    ASSERT_NE (future, nullptr);
    EXPECT_EQ (future->getStringAttribute ("kind"), juce::String ("curve"));
    ASSERT_NE (future->getChildByName ("POINT"), nullptr);
    EXPECT_EQ (future->getChildByName ("POINT")->getStringAttribute ("x"), juce::String ("0.5"));
}
