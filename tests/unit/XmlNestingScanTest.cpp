#include "core/XmlNestingScan.h"

#include <gtest/gtest.h>

using Kestrane::XmlNestingScan;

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

    int scannedDepth (const juce::String& text)
    {
        return XmlNestingScan::scan (text, 1000).deepestNesting;
    }
}

TEST (XmlNestingScan, CountsWhatTheReaderNests)
{
    struct Case
    {
        const char* text;
        int depth;
    };
    const Case cases[] = {
        { "", 0 },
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
        EXPECT_EQ (scannedDepth (c.text), c.depth) << c.text;
}

TEST (XmlNestingScan, FlagsWhatTheReaderCannotReadSafely)
{
    EXPECT_TRUE (XmlNestingScan::scan ("<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", 32).declaresDocumentType);
    EXPECT_FALSE (XmlNestingScan::scan ("<a>&amp;</a>", 32).declaresDocumentType);

    EXPECT_TRUE (XmlNestingScan::scan ("<a x=\"&#x", 32).runsPastTheEnd);
    EXPECT_TRUE (XmlNestingScan::scan ("<a>&#x41", 32).runsPastTheEnd);
    EXPECT_FALSE (XmlNestingScan::scan ("<a x=\"&#x41;\">&#65</a>", 32).runsPastTheEnd);

    // Counting stops soon after the limit, whatever the text's depth.
    const auto deep = juce::String::repeatedString ("<x>", 100000);
    const auto result = XmlNestingScan::scan (deep, 32);
    EXPECT_GT (result.deepestNesting, 32);
    EXPECT_LE (result.deepestNesting, 34);
}

// Texts built at random from the pieces of markup the reader treats specially,
// shallow enough for the reader to parse: wherever it returns a tree, the scan
// finds exactly the tree's depth. (Where it gives up half-way it returns
// nothing, so those texts cannot be compared. Processing instructions are left
// out: inside an element the reader can loop for ever on them, which is why the
// saved state refuses them there before any of this.)
TEST (XmlNestingScan, AgreesWithTheReaderOnRandomMarkup)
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

        const auto scan = XmlNestingScan::scan (text, 1000);
        if (scan.runsPastTheEnd)
            continue;

        if (auto xml = juce::parseXML (text))
        {
            ++compared;
            ASSERT_EQ (scan.deepestNesting, deepestElement (*xml)) << text;
        }
    }

    EXPECT_GT (compared, 2000) << "too few texts the reader accepted to compare";
}
