#pragma once

#include "core/EditorSize.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

namespace Kestrane
{
    /** What a project keeps besides the parameters: the editor's size and
        the current program, and, in the saved state, the version that wrote
        it. The editor, the host's program calls and its state calls reach
        these from threads of their own, so each value is kept atomically.
    */
    class SessionState
    {
    public:
        SessionState() = default;

        struct Size
        {
            int width, height;
        };

        Size getEditorSize() const noexcept;

        /** Keeps the size within the range a project may hold. */
        void setEditorSize (int width, int height) noexcept;

        int getProgram() const noexcept;

        /** A number that names no program leaves the current one. */
        void setProgram (int program) noexcept;

        /** Adds the values to a state about to be saved, under their names. */
        void writeTo (juce::ValueTree& state) const;

        /** Takes the values a saved state holds; one it lacks, or holds out of
            range, keeps its current value (a size is brought into range).
        */
        void readFrom (const juce::ValueTree& state);

        /** The names a saved state keeps them under, on its root element. */
        static inline const juce::Identifier editorWidthId { "editorWidth" }, editorHeightId { "editorHeight" },
            pluginVersionId { "pluginVersion" }, currentProgramId { "currentProgram" };

    private:
        std::atomic<int> editorWidth { EditorSize::defaultWidth }, editorHeight { EditorSize::defaultHeight };
        std::atomic<int> program { 0 };

        JUCE_DECLARE_NON_COPYABLE (SessionState)
    };
}
