#pragma once

#include <juce_core/juce_core.h>

#include <sndfile.h>

/** What kestrane-render carries from an input file's metadata to its output. */
namespace Metadata
{
    /** Copies what `out`'s format holds of `in`'s metadata: the Broadcast WAV
        `bext` chunk, the text tags, cue points and loops. Nothing is passed on
        unchecked: text tags become UTF-8 (see TagText), the chunk's texts and
        cue names lose their control characters and end within their fields,
        and counts are kept to what libsndfile's structures hold. Returns a
        line for each tag or list that could not be kept as it was.
    */
    juce::StringArray copy (SNDFILE* in, SNDFILE* out);
}
