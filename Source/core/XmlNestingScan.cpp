/*
 * Measures how deep the elements of an XML text nest, counting open elements in a loop where the
 * framework's reader would recurse. scan() hands a Result to a Walker, which passes over the
 * header, stops at a document type, and otherwise lets walkElements() drive the steps. Each step
 * moves the input pointer and reports whether an element opened or ended. Findings go into the
 * Result, which also tells the loops when to stop. SavedState::read() turns down broken UTF-8 and
 * late processing instructions before it calls scan(), and that order must stay.
 */
#include "core/XmlNestingScan.h"

#include <cstring>

namespace Kestrane
{
    /** One pass over a text, step for step as the framework's XmlDocument reads
    it; where the reader would call itself for a child element, the walker
    counts a level instead. The walker's functions carry the names of the
    reader's steps they follow.
*/
    class XmlNestingScan::Walker
    {
    public:
        // Members are set up in the order they are declared, so text has to stay ahead of input,
        // which points into the member and not into the argument.
        Walker (const juce::String& textToWalk, int limit, Result& resultToFill)
            : text (textToWalk),
              input (text.getCharPointer()),
              nestingLimit (limit),
              result (resultToFill)
        {
        }

        void walkDocument()
        {
            if (text.isEmpty() || ! skipHeader())
                return;

            if (input.compareUpTo (juce::CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
            {
                // Nothing is counted in this case: deepestNesting stays 0, so a caller has to look
                // at this flag as well as at the depth.
                result.declaresDocumentType = true;
                return;
            }

            walkElements (0, true);
        }

    private:
        enum class Tag
        {
            none,
            selfClosed,
            opened
        };
        enum class Step
        {
            carryOn,
            openedChild,
            endOfElement
        };

        juce::String text;  // held so that the walker owns what it points into
        juce::CharPointer_UTF8 input;
        // Once set it stays set, which makes the open elements end in turn. Each walker has its
        // own, so an entity's text running out does not end the text around it.
        bool outOfData = false;
        const int nestingLimit;
        Result& result;

        bool stopped() const noexcept
        {
            // With a limit of 32, a depth of 32 carries on and 33 stops. The entity walkers share
            // the Result, so a stop inside one also halts the outer loops.
            return result.deepestNesting > nestingLimit || result.runsPastTheEnd;
        }

        void reachDepth (int depth) noexcept
        {
            result.deepestNesting = juce::jmax (result.deepestNesting, depth);
        }

        static bool isIdentifierChar (juce::juce_wchar c) noexcept
        {
            // The reader's own table for the first 160 code points, letters and digits above.
            static constexpr juce::uint32 legalChars[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };

            // Code point 65, for instance, is looked up in word 2 (65 >> 5) at bit 1 (65 & 31).
            // Word 0 is empty, so the terminating zero never passes and endOfToken() stops at the
            // end of the text.
            if ((int) c < (int) juce::numElementsInArray (legalChars) * 32)
                return (legalChars[c >> 5] & (juce::uint32) (1 << (c & 31))) != 0;

            return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
        }

        static juce::CharPointer_UTF8 endOfToken (juce::CharPointer_UTF8 p) noexcept
        {
            while (isIdentifierChar (*p))
                ++p;

            return p;
        }

        juce::juce_wchar readNextChar() noexcept
        {
            const auto c = input.getAndAdvance();

            if (c == 0)
            {
                outOfData = true;
                --input;
            }

            return c;
        }

        bool skipHeader()
        {
            skipNextWhiteSpace();

            if (input.compareUpTo (juce::CharPointer_ASCII ("<?xml"), 5) == 0)
            {
                const auto headerEnd = input.indexOf (juce::CharPointer_ASCII ("?>"));

                if (headerEnd < 0)
                    return false;

                input += headerEnd + 2;
                skipNextWhiteSpace();
            }

            return true;
        }

        // Whitespace, comments and processing instructions.
        void skipNextWhiteSpace()
        {
            for (;;)
            {
                input.incrementToEndOfWhitespace();

                if (input.isEmpty())
                {
                    outOfData = true;
                    return;
                }

                if (*input != '<')
                    return;

                if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                {
                    if (! skipPast (4, "-->"))
                        return;
                }
                else if (input[1] == '?')
                {
                    if (! skipPast (2, "?>"))
                        return;
                }
                else
                {
                    return;
                }
            }
        }

        /** Skips `opening` characters, then up to and past `closing`; at the end of
        the text instead when it has no `closing`. */
        bool skipPast (int opening, const char* closing)
        {
            // The search starts after the opening, so "<!-->" does not close itself. In
            // "<!--ab-->x" the pointer moves 4, then close is 2, and 2 + 3 more lead to the x.
            input += opening;
            const auto close = input.indexOf (juce::CharPointer_ASCII (closing));

            if (close < 0)
            {
                outOfData = true;
                return false;
            }

            input += close + (int) std::strlen (closing);
            return true;
        }

        /** The reader's readEntity(). In text (textDepth >= 0) an unknown entity
        whose name starts with '<' is read as elements at that depth. */
        void readEntity (int textDepth)
        {
            ++input;

            for (auto* named : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            {
                const auto length = (int) std::strlen (named);

                if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (named), length) == 0)
                {
                    input += length;
                    return;
                }
            }

            if (*input == '#')
            {
                ++input;
                readCharacterReference();
                return;
            }

            // The name ends at the first semicolon, so it holds none itself. An '&' inside it can
            // therefore never yield another entity to walk, which keeps walkers at most two deep.
            const auto closingSemiColon = input.indexOf ((juce::juce_wchar) ';');

            if (closingSemiColon < 0)
            {
                outOfData = true;
                return;
            }

            const juce::String entity (input, (size_t) closingSemiColon);
            input += closingSemiColon + 1;

            if (textDepth >= 0 && entity.startsWithChar ('<') && entity[1] != 0)
            {
                // For "&<a><b>;" in the text of an element at depth 2, a counts as level 3 and b
                // as level 4.
                Walker entityText (entity, nestingLimit, result);
                entityText.walkElements (textDepth, false);
            }
        }

        void readCharacterReference()
        {
            if (*input == 'x' || *input == 'X')
            {
                ++input;

                // Up to eight hexadecimal digits are taken; the semicolon, a ninth digit or
                // another character ends them and is stepped over below.
                for (int numChars = 0; input[0] != ';'; ++input)
                {
                    // The reader steps over the character that ends the digits,
                    // even when it is the end of the text.
                    if (input[0] == 0)
                    {
                        result.runsPastTheEnd = true;
                        outOfData = true;
                        return;
                    }

                    if (juce::CharacterFunctions::getHexDigitValue (input[0]) < 0 || ++numChars > 8)
                        break;
                }

                ++input;
                return;
            }

            if (input[0] >= '0' && input[0] <= '9')
            {
                // Only the first character has to be a digit. After it anything but a semicolon is
                // passed over, up to 13 characters in all, so a '<' in there opens nothing.
                for (int numChars = 0;; ++input)
                {
                    const auto c = input[0];

                    if (c == 0)
                        return;

                    if (c == ';' || ++numChars > 12)
                        break;
                }

                ++input;
            }
        }

        void readQuotedString()
        {
            const auto quote = readNextChar();

            while (! outOfData && ! stopped())
            {
                const auto c = readNextChar();

                if (c == quote)
                    return;

                // Put back, because readEntity() expects to stand on the '&' and the loop below
                // looks at this character again.
                --input;

                if (c == '&')
                {
                    readEntity (-1);
                    continue;
                }

                for (;; ++input)
                {
                    const auto character = *input;

                    if (character == quote)
                    {
                        ++input;
                        return;
                    }

                    if (character == '&')
                        break;

                    if (character == 0)
                    {
                        outOfData = true;
                        break;
                    }
                }
            }
        }

        /** The reader's readNextElement(): the tag and its attributes. */
        Tag readElementStart()
        {
            skipNextWhiteSpace();

            if (outOfData || *input != '<')
                return Tag::none;

            ++input;
            auto tagNameEnd = endOfToken (input);

            // A name may also follow after white space or comments, as in "< a>". With "</" there
            // is none, and nothing is opened.
            if (tagNameEnd == input)
            {
                skipNextWhiteSpace();
                tagNameEnd = endOfToken (input);

                if (tagNameEnd == input)
                    return Tag::none;
            }

            input = tagNameEnd;

            for (;;)
            {
                skipNextWhiteSpace();
                const auto c = *input;

                if (c == '/' && input[1] == '>')
                {
                    input += 2;
                    return Tag::selfClosed;
                }

                if (c == '>')
                {
                    ++input;
                    return Tag::opened;
                }

                // Anything but a well-formed attribute ends the element, childless.
                if (! isIdentifierChar (c) || stopped())
                    return Tag::selfClosed;

                input = endOfToken (input);
                skipNextWhiteSpace();

                // The character is used up even when it is not '='. Inside an open element, "<a
                // b><c>" loses its first '>' here, so a is childless and c becomes its sibling,
                // one level less than the tags suggest.
                if (readNextChar() != '=')
                    return Tag::selfClosed;

                skipNextWhiteSpace();

                if (*input != '"' && *input != '\'')
                    return Tag::selfClosed;

                readQuotedString();
            }
        }

        /** One turn of the reader's readChildElements() loop for an element at `depth`. */
        Step readChildStep (int depth)
        {
            // Only a peek: if text follows, readText() starts from here again and goes over the
            // blanks and comments itself.
            const auto preWhitespaceInput = input;
            skipNextWhiteSpace();

            if (outOfData)
                return Step::endOfElement;

            if (*input != '<')
            {
                input = preWhitespaceInput;
                readText (depth);
                return Step::carryOn;
            }

            if (input[1] == '/')
            {
                // The name in the closing tag is not compared, so it ends the innermost element
                // whatever it says. Without a '>' the pointer stays, and the enclosing elements
                // end on the same tag one after another.
                const auto closeTag = input.indexOf ((juce::juce_wchar) '>');

                if (closeTag >= 0)
                    input += closeTag + 1;

                return Step::endOfElement;
            }

            if (input[1] == '!' && (input + 2).compareUpTo (juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
            {
                // Nine is the length of "<![CDATA[". Without a "]]>" the step still carries on;
                // the next one sees outOfData and ends the element.
                skipPast (9, "]]>");
                return Step::carryOn;
            }

            // A self-closed child is counted here, since it never joins the open elements; an
            // opened one is left to walkElements().
            switch (readElementStart())
            {
                case Tag::none: return Step::endOfElement;
                case Tag::opened: return Step::openedChild;
                case Tag::selfClosed: reachDepth (depth + 1); return Step::carryOn;
            }

            return Step::carryOn;
        }

        void readText (int depth)
        {
            while (! stopped())
            {
                const auto c = *input;

                if (c == '<')
                {
                    if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                    {
                        if (! skipPast (4, "-->"))
                            return;

                        continue;
                    }

                    return;
                }

                if (c == 0)
                {
                    outOfData = true;
                    return;
                }

                if (c == '&')
                {
                    readEntity (depth);
                    continue;
                }

                while (*input != '<' && *input != '&' && *input != 0)
                    ++input;
            }
        }

    public:
        /** Elements one after another from here, as children of an element at
        `parentDepth` (0 for the document); only the first when `onlyOne`. */
        void walkElements (int parentDepth, bool onlyOne)
        {
            // Stands for the reader's call stack. In "<a><b/><c><d/></c></a>" it goes 1, 1, 2, 2,
            // 1, 0, while the recorded depth reaches 3.
            int openElements = 0;

            while (! stopped())
            {
                if (openElements == 0)
                {
                    const auto tag = readElementStart();

                    if (tag == Tag::none)
                        return;

                    reachDepth (parentDepth + 1);

                    if (tag == Tag::opened)
                        openElements = 1;
                    else if (onlyOne)
                        return;

                    continue;
                }

                switch (readChildStep (parentDepth + openElements))
                {
                    case Step::carryOn:
                        break;

                    case Step::openedChild:
                        reachDepth (parentDepth + ++openElements);
                        break;

                    case Step::endOfElement:
                        // At 0 the root is complete and whatever follows it goes unread; in an
                        // entity's text the loop looks for a sibling instead.
                        if (--openElements == 0 && onlyOne)
                            return;
                        break;
                }
            }
        }
    };

    XmlNestingScan::Result XmlNestingScan::scan (const juce::String& text, int nestingLimit)
    {
        Result result;
        // A walk that stops early still leaves a usable answer: a limit of 32 gives at most 33,
        // enough to tell that the text is too deep.
        Walker (text, nestingLimit, result).walkDocument();
        return result;
    }
}
