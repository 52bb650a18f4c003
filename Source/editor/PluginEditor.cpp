/*
 * Builds and lays out the plug-in's window and links its parts to the processor. The constructor
 * wires the knobs, the program selector and the picture's frame callback, then sets the saved
 * size, which runs resized() for the first layout. From then on each resize stores the new size in
 * the session, and each picture frame lets the program selector catch up with the processor. The
 * knobs follow their own parameters, and a right-click on one leads to the host's menu.
 */
#include "editor/PluginEditor.h"

#include "core/Parameters.h"

namespace
{
    constexpr juce::uint32 backgroundTop = 0xFF1C2028;
    constexpr juce::uint32 backgroundBottom = 0xFF090B10;
    constexpr juce::uint32 headerTextColour = 0xFFF2F5F8;

    constexpr int headerHeight = 58, titleTop = 18, sideMargin = 28, bottomMargin = 24;
}

// Defined with the editor, so that the processor's own source knows nothing of
// the window.
juce::AudioProcessorEditor* KestraneAudioProcessor::createEditor()
{
    return new KestraneAudioProcessorEditor (*this);
}

KestraneAudioProcessorEditor::KestraneAudioProcessorEditor (KestraneAudioProcessor& p)
    : AudioProcessorEditor (p),
      processorRef (p),
      roomPicture (p.parameters, p.getInputLevel()),
      tooltipWindow (this, 600),
      programSelector (p, p.parameters)
{
    setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (roomPicture);

    // The three lists are walked in step, so each knob meets the parameter and the description at
    // its own place.
    Kestrane::forEachParameter ([this] (const Kestrane::Parameters::Description& description, juce::AudioParameterFloat* parameter, Knob& knob)
                                { configureKnob (knob, *parameter, description); },
                                Kestrane::Parameters::table, p.parameters.typed(), knobs);

    // A program change by the host or a restored project shows on the picture's
    // next frame: the window keeps no timer of its own.
    addAndMakeVisible (programSelector);
    roomPicture.onFrame = [this]
    { programSelector.refresh(); };

    // Read before setSize(), because that call reaches resized(), which overwrites the session's
    // size. The knobs and the selector are already set up by then, so the first layout covers
    // them.
    const auto savedSize = processorRef.session.getEditorSize();
    setSize (savedSize.width, savedSize.height);
    setResizable (true, true);
    using namespace Kestrane::EditorSize;
    setResizeLimits (minimumWidth, minimumWindowHeight, maximumWidth, maximumHeight);
}

// Members go in reverse order of declaration: the selector goes before the picture whose callback
// refers to it, so the callback is dropped first. The look-and-feel is also a member and must not
// be in use when it goes.
KestraneAudioProcessorEditor::~KestraneAudioProcessorEditor()
{
    roomPicture.onFrame = nullptr;
    setLookAndFeel (nullptr);
}

// The extra kerning is a share of the font's height: 0.08 of 20 adds 1.6 pixels between letters.
juce::Font KestraneAudioProcessorEditor::titleFont()
{
    return juce::Font (juce::FontOptions (20.0f, juce::Font::bold)).withExtraKerningFactor (0.08f);
}

void KestraneAudioProcessorEditor::configureKnob (Knob& knob, juce::AudioParameterFloat& parameter,
                                                  const Kestrane::Parameters::Description& description)
{
    addAndMakeVisible (knob);
    // The knob keeps the callback set below, so the knob it refers to is there whenever it runs.
    // The parameter must outlive the editor.
    knob.attachTo (parameter, description);

    // A right-click anywhere on the knob opens the host's menu for its parameter.
    knob.onMenuClick = [this, &parameter, &knob]
    { showHostMenuFor (parameter, knob.slider); };
}

bool KestraneAudioProcessorEditor::showHostMenuFor (const juce::AudioProcessorParameter& parameter, juce::Component& target)
{
    const auto* host = getHostContext();
    if (host == nullptr)
        return false;

    const auto hostMenu = host->getContextMenuForParameter (&parameter);
    if (hostMenu == nullptr)
        return false;

    // The host's items in the editor's own menu style; choosing one calls
    // back into the host. A host with nothing to offer gets no empty menu.
    auto menu = hostMenu->getEquivalentPopupMenu();
    if (menu.getNumItems() == 0)
        return false;

    // The menu opens asynchronously, so true means that it was launched, not that an item was
    // chosen.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target).withMousePosition());
    return true;
}

void KestraneAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth(), height = (float) getHeight();

    g.setGradientFill (juce::ColourGradient (juce::Colour (backgroundTop), width / 2.0f, 0.0f,
                                             juce::Colour (backgroundBottom), width / 2.0f, height, false));
    g.fillRect (getLocalBounds());

    g.setFont (titleFont());
    g.setColour (juce::Colour (headerTextColour));
    // The title gets the rest of the band below its top, normally 58 - 18 = 40 pixels. A window 30
    // high leaves 12, and one under 18 leaves 0 instead of a negative height.
    const auto titleHeight = juce::jmax (0.0f, juce::jmin (height, (float) headerHeight) - (float) titleTop);
    g.drawText ("Kestrane", juce::Rectangle<float> (0.0f, (float) titleTop, width, titleHeight), juce::Justification::centred, false);
}

void KestraneAudioProcessorEditor::resized()
{
    const auto width = getWidth(), height = getHeight();

    processorRef.session.setEditorSize (width, height);

    // The program selector sits at the right of the title band, on the title's line.
    programSelector.setBounds (width - sideMargin - ProgramSelector::preferredWidth,
                               titleTop + (headerHeight - titleTop - ProgramSelector::preferredHeight) / 2,
                               ProgramSelector::preferredWidth, ProgramSelector::preferredHeight);

    const auto contentWidth = juce::jmax (0, width - 2 * sideMargin);
    const auto contentHeight = juce::jmax (0, height - headerHeight - bottomMargin);

    // The picture takes 62 % of the content height, at least 170 and at most 320, but never more
    // than there is. At 760 x 380 the content is 298 high and the picture 184; at 1200 x 800 it
    // stops at 320 and the knob row gets the rest.
    const auto pictureHeight = juce::jmin (320, contentHeight, juce::jmax (170, (int) ((float) contentHeight * 0.62f)));
    roomPicture.setBounds (sideMargin, headerHeight, contentWidth, pictureHeight);

    // The gap shrinks to what the picture leaves, so the row's height cannot fall below 0.
    const auto gap = juce::jmin (22, contentHeight - pictureHeight);
    const auto rowY = headerHeight + pictureHeight + gap;
    const auto rowHeight = contentHeight - pictureHeight - gap;
    const auto columnWidth = contentWidth / numKnobs;
    // 42 pixels of the row's height and 16 of the column's width are kept free around the knob. At
    // 760 x 380 the row is 92 high and a column 140 wide, which gives min (50, 124) = 50. The
    // floor of 36 wins even where the row is too low for it.
    const auto knobSize = juce::jmin (52, juce::jmax (36, juce::jmin (rowHeight - 42, columnWidth - 16)));

    int column = 0;
    Kestrane::forEachParameter ([&] (Knob& knob)
                                { knob.layOut ({ sideMargin + column++ * columnWidth, rowY, columnWidth, rowHeight }, knobSize); },
                                knobs);
}
