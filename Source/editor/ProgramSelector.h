#pragma once

#include "core/ParameterState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The factory programs, reachable from the editor: the current program's name
    (marked " *" once a control no longer shows the program's value), a menu of
    all programs behind it, and two arrows that step to the previous and the
    next program, wrapping. A choice here is a program change as a host makes
    it, and the host is told of the new program.
*/
class ProgramSelector : public juce::Component
{
public:
    /** The programs are the processor's own; the parameters are read to tell
        whether a control still shows its program's value.
    */
    ProgramSelector (juce::AudioProcessor& processor, const Kestrane::ParameterState& parameters);
    ~ProgramSelector() override;

    void resized() override;

    /** Brings the name and the changed mark up to date with the processor;
        repaints only when either changed. Cheap enough for every frame.
    */
    void refresh();

    /** Selects a program as a host would and tells the host of it. */
    void choose (int program);

    /** Steps by the given number of programs, wrapping at either end. */
    void step (int delta);

    /** The menu the name opens: every program, the current one ticked; an
        item's id is its program number plus one.
    */
    juce::PopupMenu createMenu() const;

    /** What the menu's callback does with the chosen item (0: dismissed). */
    void menuItemChosen (int itemId);

    juce::String getShownText() const { return nameButton.getButtonText(); }
    juce::TextButton& getNameButton() noexcept { return nameButton; }
    juce::TextButton& getPreviousButton() noexcept { return previousButton; }
    juce::TextButton& getNextButton() noexcept { return nextButton; }

    static constexpr int preferredWidth = 132, preferredHeight = 22;
    static constexpr const char* changedMark = " *";
    static constexpr const char* tooltip = "Factory programs. Click the name for the list, or step with the arrows.";

private:
    using Texts = Kestrane::PerParameter<juce::String>;

    bool showsChangedValues (int program) const;
    void showMenu();

    juce::AudioProcessor& processor;
    const Kestrane::ParameterState& parameters;
    std::vector<Texts> programTexts;

    juce::TextButton previousButton, nameButton, nextButton;
    int shownProgram = -1;
    bool shownChanged = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgramSelector)
};
