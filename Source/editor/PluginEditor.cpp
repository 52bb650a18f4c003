#include "editor/PluginEditor.h"

#include "core/Parameters.h"

namespace
{
    constexpr juce::uint32 backgroundTop = 0xFF1C2028;
    constexpr juce::uint32 backgroundBottom = 0xFF090B10;
    constexpr juce::uint32 headerTextColour = 0xFFF2F5F8;

    constexpr int headerHeight = 58, titleTop = 18, sideMargin = 28, bottomMargin = 24;
    constexpr int valueBoxWidth = 64, valueBoxHeight = 18;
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
      visualizer (p.parameters, p.getInputLevel()),
      tooltipWindow (this, 600),
      programSelector (p, p.parameters)
{
    setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (visualizer);

    const auto descriptions = Kestrane::inLayoutOrder (Kestrane::Parameters::table);

    for (size_t i = 0; i < knobs.size(); ++i)
        configureKnob (knobs[i], *p.parameters.all()[i], descriptions[i].tooltip);

    // A program change by the host or a restored project shows on the picture's
    // next frame: the window keeps no timer of its own.
    addAndMakeVisible (programSelector);
    visualizer.onFrame = [this]
    { programSelector.refresh(); };

    const auto savedSize = processorRef.session.getEditorSize();
    setSize (savedSize.width, savedSize.height);
    setResizable (true, true);
    using namespace Kestrane::EditorSize;
    setResizeLimits (minimumWidth, minimumWindowHeight, maximumWidth, maximumHeight);
}

KestraneAudioProcessorEditor::~KestraneAudioProcessorEditor()
{
    visualizer.onFrame = nullptr;
    setLookAndFeel (nullptr);
}

juce::Font KestraneAudioProcessorEditor::titleFont()
{
    return juce::Font (juce::FontOptions (20.0f, juce::Font::bold)).withExtraKerningFactor (0.08f);
}

void KestraneAudioProcessorEditor::configureKnob (Knob& knob, juce::AudioParameterFloat& parameter, const juce::String& tooltip)
{
    const auto& name = parameter.name;

    addAndMakeVisible (knob.container);
    knob.container.addAndMakeVisible (knob.slider);

    knob.slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, valueBoxWidth, valueBoxHeight);
    knob.slider.setName (name);

    knob.label.setText (name.toUpperCase(), juce::dontSendNotification);
    knob.label.setJustificationType (juce::Justification::centred);
    knob.container.addAndMakeVisible (knob.label);

    // A right-click anywhere on the knob opens the host's menu for its
    // parameter; the title passes its clicks to the container.
    knob.label.setInterceptsMouseClicks (false, false);
    knob.container.onMenuClick = [this, &parameter, &knob]
    { showHostMenuFor (parameter, knob.slider); };

    knob.slider.setTooltip (tooltip);
    knob.label.setTooltip (tooltip);
    knob.container.setTooltip (tooltip);

    knob.attachment = std::make_unique<juce::SliderParameterAttachment> (parameter, knob.slider);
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

    const auto visualizerHeight = juce::jmin (320, contentHeight, juce::jmax (170, (int) ((float) contentHeight * 0.62f)));
    visualizer.setBounds (sideMargin, headerHeight, contentWidth, visualizerHeight);

    const auto gap = juce::jmin (22, contentHeight - visualizerHeight);
    const auto rowY = headerHeight + visualizerHeight + gap;
    const auto rowHeight = contentHeight - visualizerHeight - gap;
    const auto columnWidth = contentWidth / numKnobs;
    const auto knobSize = juce::jmin (52, juce::jmax (36, juce::jmin (rowHeight - 42, columnWidth - 16)));

    for (int i = 0; i < numKnobs; ++i)
        layOutKnob (knobs[(size_t) i], { sideMargin + i * columnWidth, rowY, columnWidth, rowHeight }, knobSize);
}

void KestraneAudioProcessorEditor::layOutKnob (Knob& knob, juce::Rectangle<int> bounds, int knobSize)
{
    const auto cw = bounds.getWidth(), ch = bounds.getHeight();
    const auto labelHeight = juce::jmin (ch, 16);
    const juce::Rectangle<int> dial (cw / 2 - knobSize / 2, labelHeight + juce::jmin (4, ch - labelHeight), knobSize, knobSize);
    const auto slider = sliderBoundsAround (dial);

    // In the lowest windows the dial and its value box reach below the row:
    // the container grows into the bottom margin so that the box is not cut.
    knob.container.setBounds (bounds.withHeight (juce::jmax (ch, slider.getBottom())));
    knob.label.setBounds (0, 0, cw, labelHeight);
    knob.slider.setBounds (slider);
}

juce::Rectangle<int> KestraneAudioProcessorEditor::sliderBoundsAround (juce::Rectangle<int> dial)
{
    // The slider is wide enough for its whole value box, whatever the dial's
    // size, and has room for the dial's scale dots; the look and feel puts the
    // dial back into the same square, centred (an even widening keeps the
    // centre on the same half pixel).
    const auto sidePadding = juce::jmax (KestraneLookAndFeel::dialMargin, (valueBoxWidth - dial.getWidth() + 1) / 2);
    return { dial.getX() - sidePadding, dial.getY() - KestraneLookAndFeel::dialMargin,
             dial.getWidth() + 2 * sidePadding, KestraneLookAndFeel::dialMargin + dial.getHeight() + valueBoxHeight };
}
