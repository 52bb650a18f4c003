#include "core/SavedState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>

namespace Kestrane::SavedState
{
    namespace
    {
        // True when every multi-byte character of the text is complete: each lead
        // byte is followed by its continuation bytes before the text or the block
        // ends. The text ends at the first zero byte, as the parser reads it.
        bool isWellFormedUtf8 (const juce::uint8* text, int numBytes) noexcept
        {
            for (int i = 0; i < numBytes && text[i] != 0;)
            {
                const auto lead = text[i];
                const int extra = lead < 0x80 ? 0 : (lead >= 0xc2 && lead <= 0xdf) ? 1
                                                : (lead >= 0xe0 && lead <= 0xef)   ? 2
                                                : (lead >= 0xf0 && lead <= 0xf4)   ? 3
                                                                                   : -1;

                if (extra < 0 || i + extra >= numBytes)
                    return false;

                for (int k = 1; k <= extra; ++k)
                    if ((text[i + k] & 0xc0) != 0x80)
                        return false;

                i += extra + 1;
            }

            return true;
        }

        // The framework's XML reader loops for ever on a processing instruction
        // ("<?...?>") followed by text inside an element. This plug-in writes one
        // only as the document's declaration, at the very start.
        bool hasProcessingInstructionAfterTheDeclaration (const char* text, int numBytes) noexcept
        {
            static constexpr char piStart[] = "<?", piEnd[] = "?>";
            const auto* end = text + numBytes;
            auto* firstPi = std::search (text, end, piStart, piStart + 2);

            if (firstPi == end)
                return false;

            auto* from = text;

            if (std::all_of (text, firstPi, [] (char c)
                             { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }))
            {
                auto* declarationEnd = std::search (firstPi, end, piEnd, piEnd + 2);
                if (declarationEnd == end)
                    return false;
                from = declarationEnd + 2;
            }

            return std::search (from, end, piStart, piStart + 2) != end;
        }

        /** The document text of a block, exactly as the framework's
        AudioProcessor::getXmlFromBinary() would hand it to the XML reader. */
        std::optional<juce::String> documentText (const void* data, int sizeInBytes)
        {
            if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != 0x21324356)  // "VC2!"
                return {};

            const auto storedLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
            const auto textLength = juce::jmin (sizeInBytes - 8, storedLength);

            if (textLength <= 0)
                return {};

            // The XML reader walks over a multi-byte character without looking for
            // the end of the text, so a block cut inside one (or holding stray lead
            // bytes) would be read past its end.
            const auto* text = static_cast<const char*> (data) + 8;
            const auto length = (int) (std::find (text, text + textLength, '\0') - text);

            if (! isWellFormedUtf8 (reinterpret_cast<const juce::uint8*> (text), textLength)
                || hasProcessingInstructionAfterTheDeclaration (text, length))
                return {};

            return juce::String::fromUTF8 (text, textLength);
        }

        // The framework's reader expands the entities of a document type without
        // bound; this plug-in never writes one.
        bool declaresDocumentType (const juce::String& text)
        {
            return text.contains ("<!DOCTYPE");
        }

        // The reader calls itself once per level of nesting: limited, a deep
        // document fails as a malformed one does, before it can exhaust the
        // stack of the thread a host loads projects on.
        std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
        {
            juce::XmlDocument document (text);
            document.setMaximumNestingDepth (deepestNesting);
            return document.getDocumentElement();
        }

        // An element that names an attribute twice would become a tree holding the
        // property twice: reads would take the first, the next save would write the
        // last. Copied attribute by attribute, each name is kept once (the last, as
        // XmlElement::setAttribute keeps it), so what is read is what is saved.
        std::unique_ptr<juce::XmlElement> withoutRepeatedAttributes (const juce::XmlElement& element)
        {
            auto clean = std::make_unique<juce::XmlElement> (element.getTagName());

            for (int i = 0; i < element.getNumAttributes(); ++i)
                clean->setAttribute (element.getAttributeName (i), element.getAttributeValue (i));

            for (auto* child : element.getChildIterator())
                if (! child->isTextElement())
                    clean->addChildElement (withoutRepeatedAttributes (*child).release());

            return clean;
        }

        // A stored "nan" would pass every range clamp and reach the audio as NaN.
        // Such a value (or one the reader cannot read safely) is treated as missing,
        // so the parameter takes its default, as it does when a project has no value
        // for it at all.
        void dropValuesThatAreNotNumbers (juce::ValueTree& state)
        {
            static const juce::Identifier valueId ("value");

            // The framework's number reader also overflows an int on an exponent of
            // more than nine digits; no real value has more than a few.
            auto hasHugeExponent = [] (const juce::String& text)
            {
                const auto e = text.indexOfAnyOf ("eE");
                return e >= 0 && text.substring (e + 1).trimCharactersAtStart ("+-").trimCharactersAtStart ("0").initialSectionContainingOnly ("0123456789").length() > 4;
            };

            for (auto child : state)
                if (child.hasProperty (valueId)
                    && (hasHugeExponent (child.getProperty (valueId).toString()) || std::isnan ((double) child.getProperty (valueId))))
                    child.removeProperty (valueId, nullptr);
        }
    }

    juce::ValueTree read (const void* data, int sizeInBytes, const juce::Identifier& rootType)
    {
        const auto text = documentText (data, sizeInBytes);

        if (! text.has_value() || declaresDocumentType (*text))
            return {};

        const auto xml = parse (*text);

        if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (rootType.toString()))
            return {};

        auto state = juce::ValueTree::fromXml (*withoutRepeatedAttributes (*xml));
        dropValuesThatAreNotNumbers (state);
        return state;
    }

    void write (const juce::ValueTree& state, juce::MemoryBlock& destination)
    {
        if (auto xml = state.createXml())
            juce::AudioProcessor::copyXmlToBinary (*xml, destination);
    }
}
