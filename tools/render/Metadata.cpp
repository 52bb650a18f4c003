/*
 * Takes texts, cue points and loops from one open libsndfile handle, makes them fit, and sets them
 * on another. copy() runs three separate passes; each reads into a local structure or string,
 * cleans it and then hands it over, so the input is not changed. It is called between opening the
 * output and writing its first audio. A pass that finds nothing to copy leaves the output alone.
 */
#include "Metadata.h"

#include "TagText.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace
{
    const char* tagName (int tag)
    {
        switch (tag)
        {
            case SF_STR_TITLE: return "title";
            case SF_STR_COPYRIGHT: return "copyright";
            case SF_STR_SOFTWARE: return "software";
            case SF_STR_ARTIST: return "artist";
            case SF_STR_COMMENT: return "comment";
            case SF_STR_DATE: return "date";
            case SF_STR_ALBUM: return "album";
            case SF_STR_LICENSE: return "license";
            case SF_STR_TRACKNUMBER: return "track number";
            case SF_STR_GENRE: return "genre";
            default: return "text";
        }
    }

    /** Drops the control characters from a fixed-size text field (other
        than the line ends `keep` names). The Broadcast WAV chunk's fields
        may fill their size with no terminator; `terminate` ends the text
        within the field for those read up to a terminator (cue names). */
    template <size_t size>
    void cleanTextField (char (&field)[size], bool terminate, const char* keep = "")
    {
        // The text closes up in place, with kept never ahead of i: "Ki\tck" becomes "Kick", and
        // the byte freed at the end becomes 0.
        size_t kept = 0;

        for (size_t i = 0; i < size && field[i] != 0; ++i)
        {
            const auto c = (unsigned char) field[i];
            const bool printable = c >= 0x20 && c != 0x7f;

            // c is never 0 here, which matters because strchr would find the terminator of any
            // `keep`.
            if (printable || std::strchr (keep, c) != nullptr)
                field[kept++] = (char) c;
        }

        std::fill (field + kept, field + size, 0);

        // A text that fills the field loses its last byte to the terminator.
        if (terminate)
            field[size - 1] = 0;
    }

    juce::StringArray copyTextTags (SNDFILE* in, SNDFILE* out)
    {
        juce::StringArray warnings;

        // Numbers in this range that name no tag give a null text and are passed over.
        for (int tag = SF_STR_FIRST; tag <= SF_STR_LAST; ++tag)
        {
            const auto* raw = sf_get_string (in, tag);

            if (raw == nullptr || *raw == 0)
                continue;

            const TagText text (raw);

            if (text.isEmpty())
            {
                warnings.add (juce::String ("its ") + tagName (tag) + " tag holds no text that can be kept; dropped");
                continue;
            }

            if (text.wasShortened())
                warnings.add (juce::String ("its ") + tagName (tag) + " tag is longer than " + juce::String ((int) TagText::longestTag)
                              + " bytes; kept shortened");

            sf_set_string (out, tag, text.utf8().c_str());
        }

        return warnings;
    }

    void copyBroadcastInfo (SNDFILE* in, SNDFILE* out)
    {
        // Room for the longest coding history libsndfile keeps; it refuses to
        // set a structure of 16 KiB or more.
        SF_BROADCAST_INFO_VAR (16000)
        broadcast {};
        if (sf_command (in, SFC_GET_BROADCAST_INFO, &broadcast, sizeof (broadcast)) != SF_TRUE)
            return;

        cleanTextField (broadcast.description, false);
        cleanTextField (broadcast.originator, false);
        cleanTextField (broadcast.originator_reference, false);
        cleanTextField (broadcast.origination_date, false);
        cleanTextField (broadcast.origination_time, false);
        cleanTextField (broadcast.coding_history, true, "\r\n");
        // Cleaning may have shortened the history, so its size is taken afresh; the terminator set
        // above keeps strlen inside the field.
        broadcast.coding_history_size = (juce::uint32) std::strlen (broadcast.coding_history);
        sf_command (out, SFC_SET_BROADCAST_INFO, &broadcast, sizeof (broadcast));
    }

    juce::StringArray copyCuesAndLoops (SNDFILE* in, SNDFILE* out)
    {
        juce::StringArray warnings;
        SF_CUES cues {};
        constexpr auto mostCues = (juce::uint32) std::size (cues.cue_points);

        if (sf_command (in, SFC_GET_CUE, &cues, sizeof (cues)) == SF_TRUE && cues.cue_count > 0)
        {
            // The count comes from the file and can exceed the array, so it is cut down before the
            // loop below uses it as its limit.
            if (cues.cue_count > mostCues)
            {
                warnings.add ("it has " + juce::String (cues.cue_count) + " cue points; the first " + juce::String (mostCues) + " are kept");
                cues.cue_count = mostCues;
            }

            for (juce::uint32 i = 0; i < cues.cue_count; ++i)
                cleanTextField (cues.cue_points[i].name, true);

            sf_command (out, SFC_SET_CUE, &cues, sizeof (cues));
        }

        SF_INSTRUMENT instrument {};
        constexpr auto mostLoops = (int) std::size (instrument.loops);

        if (sf_command (in, SFC_GET_INSTRUMENT, &instrument, sizeof (instrument)) == SF_TRUE)
        {
            // Only the loops go when the count is out of range; the other instrument fields are
            // still copied.
            if (instrument.loop_count < 0 || instrument.loop_count > mostLoops)
            {
                warnings.add ("its loop count (" + juce::String (instrument.loop_count) + ") is not one a file can hold; the loops are dropped");
                instrument.loop_count = 0;
            }

            sf_command (out, SFC_SET_INSTRUMENT, &instrument, sizeof (instrument));
        }

        return warnings;
    }
}

// The Broadcast WAV pass adds no warnings: where the input has no such chunk, nothing is set.
juce::StringArray Metadata::copy (SNDFILE* in, SNDFILE* out)
{
    copyBroadcastInfo (in, out);
    auto warnings = copyTextTags (in, out);
    warnings.addArray (copyCuesAndLoops (in, out));
    return warnings;
}
