/*
 * Shows the processor's current program and changes it by arrow or menu. Both ways end in
 * choose(), which sets the program, tells the host and refreshes the name. The constructor stores
 * the text of every parameter in every program; refresh() compares these with the current texts to
 * decide on the changed mark. The processor holds the current program, and the selector remembers
 * only what it last showed, so changes made elsewhere appear at the next refresh().
 */
#include "editor/ProgramSelector.h"

#include "core/Programs.h"
#include "editor/KestraneLookAndFeel.h"

namespace
{
    constexpr int arrowWidth = 20, gap = 2;

    int numPrograms() noexcept
    {
        return Kestrane::Programs::numPrograms;
    }
}

ProgramSelector::ProgramSelector (juce::AudioProcessor& processorToFollow, const Kestrane::ParameterState& parametersToRead)
    : processor (processorToFollow),
      parameters (parametersToRead)
{
    // The texts each program gives the parameters, as the value boxes show them.
    for (const auto& program : Kestrane::Programs::bank)
    {
        // Stored in bank order, so a program's number is also its index in programTexts.
        Texts texts;

        Kestrane::forEachParameter ([] (const juce::AudioProcessorParameter* parameter, float position, juce::String& text)
                                    { text = parameter->getText (position, 1024); },
                                    parameters.typed(), parameters.positionsFor (program), texts);

        programTexts.push_back (texts);
    }

    previousButton.setComponentID (KestraneLookAndFeel::previousArrowId);
    nextButton.setComponentID (KestraneLookAndFeel::nextArrowId);
    previousButton.setButtonText ("<");
    nextButton.setButtonText (">");
    previousButton.onClick = [this]
    { step (-1); };
    nextButton.onClick = [this]
    { step (1); };
    nameButton.onClick = [this]
    { showMenu(); };

    for (auto* button : { &previousButton, &nameButton, &nextButton })
    {
        button->setTooltip (tooltip);
        addAndMakeVisible (*button);
    }

    // shownProgram starts at -1, so this first call sets the name for any valid program.
    refresh();
}

ProgramSelector::~ProgramSelector() = default;

void ProgramSelector::resized()
{
    auto area = getLocalBounds();
    previousButton.setBounds (area.removeFromLeft (arrowWidth));
    nextButton.setBounds (area.removeFromRight (arrowWidth));
    nameButton.setBounds (area.reduced (gap, 0));
}

// Compares texts, not raw values: a difference too small to alter the displayed text does not
// count as a change. After the first mismatch no further texts are fetched. The program must be a
// valid index, which refresh() checks beforehand.
bool ProgramSelector::showsChangedValues (int program) const
{
    bool changed = false;

    Kestrane::forEachParameter ([&changed] (const juce::AudioProcessorParameter* parameter, const juce::String& text)
                                { changed = changed || parameter->getCurrentValueAsText() != text; },
                                parameters.typed(), programTexts[(size_t) program]);

    return changed;
}

void ProgramSelector::refresh()
{
    const auto program = processor.getCurrentProgram();

    if (! juce::isPositiveAndBelow (program, numPrograms()))
        return;

    const auto changed = showsChangedValues (program);

    // Called on every frame, so the name is built and set only when the number or the mark differs
    // from what is shown.
    if (program == shownProgram && changed == shownChanged)
        return;

    shownProgram = program;
    shownChanged = changed;
    nameButton.setButtonText (processor.getProgramName (program) + (changed ? changedMark : ""));
}

void ProgramSelector::choose (int program)
{
    if (! juce::isPositiveAndBelow (program, numPrograms()))
        return;

    // Set before the host is notified, so that a host reading the program number in response finds
    // the new one.
    processor.setCurrentProgram (program);

    // The host learns of the parameters through their own notifications; the
    // program number it reads needs this one.
    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
    refresh();
}

void ProgramSelector::step (int delta)
{
    const auto count = numPrograms();
    // A remainder in C++ keeps the sign of the dividend, hence the added count. With 8 programs,
    // stepping back from 0 gives -1, then -1 + 8 = 7; stepping on from 7 gives 8, then 0.
    choose (((processor.getCurrentProgram() + delta) % count + count) % count);
}

juce::PopupMenu ProgramSelector::createMenu() const
{
    juce::PopupMenu menu;
    const auto current = processor.getCurrentProgram();

    for (int i = 0; i < numPrograms(); ++i)
        menu.addItem (i + 1, processor.getProgramName (i), true, i == current);

    return menu;
}

// Undoes the offset of createMenu(): id 1 is program 0. The ticked program is not filtered out, so
// picking it sends the program change again.
void ProgramSelector::menuItemChosen (int itemId)
{
    if (itemId > 0)
        choose (itemId - 1);
}

void ProgramSelector::showMenu()
{
    createMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (nameButton).withMinimumWidth (nameButton.getWidth()),
                                [safeThis = juce::Component::SafePointer<ProgramSelector> (this)] (int itemId)
                                {
                                    // The menu is asynchronous and the editor may close while it
                                    // is open; the safe pointer is then null and the choice is
                                    // dropped.
                                    if (safeThis != nullptr)
                                        safeThis->menuItemChosen (itemId);
                                });
}
