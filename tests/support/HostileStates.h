#pragma once

// Saved states as a damaged or malicious project file may hold them, shared by
// the processor-level and the host-level tests. Each either loads (its values
// arrive) or changes nothing; none may take the host down.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

namespace KestraneTest
{
    /** The five values a hostile block carries when it loads, and their texts. */
    inline juce::String hostileStateParams()
    {
        return "<PARAM id=\"size\" value=\"0.5\"/><PARAM id=\"amount\" value=\"0.25\"/>"
               "<PARAM id=\"density\" value=\"0.75\"/><PARAM id=\"tone\" value=\"0.125\"/>"
               "<PARAM id=\"outputGain\" value=\"-6.5\"/>";
    }

    inline const std::vector<juce::String>& hostileStateTexts()
    {
        static const std::vector<juce::String> texts { "Medium 50%", "25%", "75%", "346 Hz", "-6.5 dB" };
        return texts;
    }

    struct HostileState
    {
        const char* name;
        juce::String document;
        bool loads;
    };

    /** A document of `levels` nested elements in all, the root counting as one. */
    inline juce::String nestedDocument (int levels)
    {
        juce::MemoryOutputStream text;
        text << "<Parameters editorWidth=\"999\">" << hostileStateParams();
        for (int i = 1; i < levels; ++i)
            text << "<x>";
        for (int i = 1; i < levels; ++i)
            text << "</x>";
        text << "</Parameters>";
        return text.toString();
    }

    inline juce::String withInside (const juce::String& inside)
    {
        return "<Parameters editorWidth=\"999\">" + hostileStateParams() + inside + "</Parameters>";
    }

    inline const std::vector<HostileState>& hostileStates()
    {
        static const std::vector<HostileState> states = []
        {
            const auto deepText = juce::String::repeatedString ("<x>", 4000);
            juce::String entities;
            for (char name = 'b'; name <= 'k'; ++name)
                entities << "<!ENTITY " << juce::String::charToString (name) << " \""
                         << juce::String::repeatedString ("&" + juce::String::charToString ((char) (name - 1)) + ";", 10) << "\">";

            return std::vector<HostileState> {
                { "nested 33 levels", nestedDocument (33), false },
                { "nested 4,000 levels", nestedDocument (4000), false },
                { "nested 200,000 levels", nestedDocument (200000), false },
                { "nested exactly 32 levels", nestedDocument (32), true },
                { "deep-looking text in a comment", withInside ("<!--" + deepText + "-->"), true },
                { "deep-looking text in a CDATA section", withInside ("<![CDATA[" + deepText + "]]>"), true },
                { "deep-looking text in an attribute value",
                  "<Parameters editorWidth=\"999\" note=\"" + deepText + "\">" + hostileStateParams() + "</Parameters>", true },
                { "an entity bomb in the document type",
                  "<!DOCTYPE Parameters [<!ENTITY a \"" + juce::String::repeatedString ("a", 100) + "\">" + entities + "]>"
                      + "<Parameters editorWidth=\"999\" note=\"&k;\">" + hostileStateParams() + "</Parameters>",
                  false },
                // The reader ends an element at a stray quote and reads on: what follows nests.
                { "nesting behind a broken tag", withInside ("<y \">" + deepText), false },
                // The reader parses an unknown entity whose name starts with '<' as elements.
                { "nesting spelled as an entity name", withInside ("&" + deepText + ";"), false },
                { "a character reference cut off by the end", "<Parameters editorWidth=\"999\" note=\"&#x", false },
            };
        }();

        return states;
    }

    /** The block a plug-in writes its state as, holding the given document. */
    inline juce::MemoryBlock stateBlock (const juce::String& document)
    {
        juce::MemoryBlock block;
        block.append ("VC2!", 4);
        const auto length = (juce::uint32) document.getNumBytesAsUTF8() + 1;
        block.append (&length, 4);
        block.append (document.toRawUTF8(), length);
        return block;
    }

    /** Runs a function on a thread with a small stack, as some hosts load
        projects, and waits for it. */
    inline void runWithSmallStack (std::function<void()> function, size_t stackBytes = 256 * 1024)
    {
        struct Runner : juce::Thread
        {
            Runner (std::function<void()> f, size_t bytes)
                : juce::Thread ("small stack", bytes),
                  work (std::move (f))
            {
            }
            void run() override { work(); }
            std::function<void()> work;
        };

        Runner runner (std::move (function), stackBytes);
        runner.startThread();
        runner.waitForThreadToExit (-1);
    }
}
