#pragma once

#include <juce_core/juce_core.h>

namespace Kestrane
{
    /** Walks an XML text the way the framework's XML reader does, without
    building anything and without recursion, to find out how deep the reader
    would recurse before it is let loose on the text.

    The framework's reader calls itself once per level of element nesting, so
    a text nested a few thousand levels deep overflows the stack of whatever
    thread is reading it. Following the reader's own steps (rather than the XML
    grammar) keeps the two in agreement on damaged text too: markup inside
    comments, CDATA sections, processing instructions and quoted attribute
    values does not count, self-closing elements do not nest, and markup that
    only the reader's entity handling turns into elements does.
*/
    class XmlNestingScan
    {
    public:
        struct Result
        {
            /** Deepest element nesting the reader would reach (the root element is 1).
            Counting stops a little past the limit given to scan(). */
            int deepestNesting = 0;

            /** The text declares a document type, whose entities the reader would
            expand without bounds. */
            bool declaresDocumentType = false;

            /** The reader would step past the end of the text (a hexadecimal
            character reference cut off by the end). */
            bool runsPastTheEnd = false;
        };

        /** Scans the text, which ends at its terminating zero. */
        static Result scan (const juce::String& text, int nestingLimit);

    private:
        class Walker;
    };
}
