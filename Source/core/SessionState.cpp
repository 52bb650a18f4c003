/*
 * Holds the editor's size and the program number in atomics and copies them to and from the root
 * of a saved tree; a loaded size or program goes in through its setter, so it passes the same
 * range checks as a live call.
 */
#include "core/SessionState.h"

#include "core/Programs.h"

namespace Kestrane
{
    namespace
    {
        // The version the build gives the plug-in, as hosts read it.
        constexpr const char* pluginVersion = JucePlugin_VersionString;
    }

    SessionState::Size SessionState::getEditorSize() const noexcept
    {
        return { editorWidth.load(), editorHeight.load() };
    }

    void SessionState::setEditorSize (int width, int height) noexcept
    {
        using namespace EditorSize;
        editorWidth.store (juce::jlimit (minimumWidth, maximumWidth, width));
        editorHeight.store (juce::jlimit (minimumHeight, maximumHeight, height));
    }

    int SessionState::getProgram() const noexcept
    {
        return program.load();
    }

    void SessionState::setProgram (int newProgram) noexcept
    {
        // With five programs, 0 to 4 are taken; -1 or 5 changes nothing.
        if (juce::isPositiveAndBelow (newProgram, Programs::numPrograms))
            program.store (newProgram);
    }

    void SessionState::writeTo (juce::ValueTree& state) const
    {
        const auto size = getEditorSize();
        state.setProperty (editorWidthId, size.width, nullptr);
        state.setProperty (editorHeightId, size.height, nullptr);
        // Goes out only: readFrom() does not take this one back.
        state.setProperty (pluginVersionId, pluginVersion, nullptr);
        state.setProperty (currentProgramId, getProgram(), nullptr);
    }

    void SessionState::readFrom (const juce::ValueTree& state)
    {
        // The current values stand in for missing properties, so a tree without them changes
        // nothing.
        const auto size = getEditorSize();
        setEditorSize (state.getProperty (editorWidthId, size.width), state.getProperty (editorHeightId, size.height));
        setProgram (state.getProperty (currentProgramId, getProgram()));
    }
}
