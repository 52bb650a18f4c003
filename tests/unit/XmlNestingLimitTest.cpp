// The framework's XML reader, as this project builds it, stops at a nesting
// limit instead of recursing into whatever depth a document has, and stops at
// the end of a text that ends inside a character reference.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{
    int deepestElement (const juce::XmlElement& element)
    {
        int deepest = 0;
        for (auto* child : element.getChildIterator())
            if (! child->isTextElement())
                deepest = std::max (deepest, deepestElement (*child));
        return deepest + 1;
    }

    /** True when the reader, allowed `limit` levels, gives up because of them. A
    document refused for its depth is refused as a whole: no tree comes back. */
    bool stopsAtTheLimit (const juce::String& text, int limit)
    {
        juce::XmlDocument document (text);
        document.setMaximumNestingDepth (limit);
        const auto xml = document.getDocumentElement();
        const auto stopped = document.getLastParseError().contains ("nested");
        EXPECT_FALSE (stopped && xml != nullptr) << text;
        return stopped;
    }
}

// Each text with the depth the reader reaches in it, whether it then accepts
// the text or not: the limit counts exactly those levels.
TEST (XmlNestingLimit, CountsWhatTheReaderNests)
{
    struct Case
    {
        const char* text;
        int depth;
    };
    const Case cases[] = {
        { "no markup", 0 },
        { "<a/>", 1 },
        { "<?xml version=\"1.0\"?>\n<a><b/><b/></a>", 2 },
        { "<a><b><c></c></b><b/></a>", 3 },
        { "<a><b/><b/><b/></a>", 2 },  // self-closing elements do not nest
        { "<a><!-- <b><c><d> --></a>", 1 },
        { "<a><![CDATA[<b><c><d>]]></a>", 1 },
        { "<a x=\"<b><c>\" y='<d>'><e/></a>", 2 },  // markup in attribute values
        { "<a><?pi <b><c> ?></a>", 1 },
        { "<a>text &amp; &lt;b&gt; &#60;b&#x3e; more</a>", 1 },
        { "<a></a><b><c/></b>", 1 },            // the reader stops after the root
        { "<a><b \"><c><d/></c></a>", 3 },      // a stray quote ends <b>; <c> nests
        { "<a>&<b><c/></b>;</a>", 3 },          // an unknown entity read as elements
        { "<a x=\"&<b><c>;\"><d/></a>", 2 },    // ...but not in an attribute value
        { "<a><b x=\"1\" y><c/></b></a>", 2 },  // <b> ends at y; <c> is a child of <a>
        { "<a><b>\n<!-- unterminated <c><d>", 2 },
    };

    for (const auto& c : cases)
    {
        EXPECT_FALSE (stopsAtTheLimit (c.text, c.depth)) << c.text;
        if (c.depth > 0)
        {
            EXPECT_TRUE (stopsAtTheLimit (c.text, c.depth - 1)) << c.text;
        }
    }
}

TEST (XmlNestingLimit, StopsADeepDocumentBeforeItsDepth)
{
    // Far deeper than the stack would hold if the reader recursed into all of it.
    const auto deep = juce::String::repeatedString ("<x>", 1000000);
    juce::XmlDocument document (deep);

    EXPECT_EQ (document.getDocumentElement(), nullptr);
    EXPECT_EQ (document.getLastParseError(),
               "elements nested more than " + juce::String (juce::XmlDocument::defaultMaximumNestingDepth) + " levels deep");

    // The same object reads a shallow document afterwards.
    juce::XmlDocument again ("<a><b/></a>");
    again.setMaximumNestingDepth (2);
    EXPECT_NE (again.getDocumentElement(), nullptr);
}

TEST (XmlNestingLimit, ReaderStopsAtTheEndOfACutOffReference)
{
    // The reader used to step past the end of these texts (the address
    // sanitizer build sees any read beyond them).
    for (const auto* text : { "<a x=\"&#x", "<a x=\"&#x4", "<a>&#x41" })
        EXPECT_EQ (juce::parseXML (text), nullptr) << text;

    const auto complete = juce::parseXML ("<a x=\"&#x41;\"/>");
    ASSERT_NE (complete, nullptr);
    EXPECT_EQ (complete->getStringAttribute ("x"), "A");
}

// Texts built at random from the pieces of markup the reader treats specially,
// shallow enough for the reader to parse: wherever it returns a tree, that
// tree's depth is the smallest limit that lets the text through. (Processing
// instructions are left out: inside an element the reader can loop for ever
// on them, which is why the saved state refuses them there.)
TEST (XmlNestingLimit, AgreesWithTheTreesTheReaderBuilds)
{
    const char* pieces[] = { "<a>", "</a>", "<b/>", "<c x=\"1\">", "<c x='2'/>", "</c>", "<!--", "-->", "<![CDATA[", "]]>",
                             "\"", "'", " y=\"", "&", ";", "&amp;", "&#x4", "&#6", ">", "<", "/>", "text", " ",
                             "&<d>", "&<d/><e>" };
    juce::Random random (11);
    int compared = 0;

    for (int n = 0; n < 20000; ++n)
    {
        juce::String text ("<r>");
        const auto length = 1 + random.nextInt (24);
        for (int i = 0; i < length; ++i)
            text << pieces[random.nextInt ((int) std::size (pieces))];
        text << "</r>";

        if (auto xml = juce::parseXML (text))
        {
            ++compared;
            const auto depth = deepestElement (*xml);
            ASSERT_FALSE (stopsAtTheLimit (text, depth)) << text;
            ASSERT_TRUE (stopsAtTheLimit (text, depth - 1)) << text;
        }
    }

    EXPECT_GT (compared, 2000) << "too few texts the reader accepted to compare";
}
