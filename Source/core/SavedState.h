#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace Kestrane::SavedState
{
    /** How deep the elements of a saved document may nest (the root element is
    level 1). The plug-in writes two levels; the margin leaves room for what
    other versions may add. Anything deeper is refused before the framework's
    recursive XML reader sees it, so that no document can exhaust the stack of
    the thread a host loads projects on.
*/
    constexpr int deepestNesting = 32;

    /** The tree a saved-state block holds, with root type `rootType`, or an
    invalid tree when the block is not one the plug-in can read safely: damaged
    text, a document the XML reader would misread, hang or overflow the stack
    on, or another root. A refused block should change nothing.

    Repeated attributes keep their last value (as a save writes it), and values
    that are not numbers are dropped, so that the parameters take their
    defaults instead of NaN.
*/
    juce::ValueTree read (const void* data, int sizeInBytes, const juce::Identifier& rootType);

    /** Writes the tree as the block read() takes. */
    void write (const juce::ValueTree& state, juce::MemoryBlock& destination);
}
