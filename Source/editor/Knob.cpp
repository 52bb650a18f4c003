#include "editor/Knob.h"

#include "editor/KestraneLookAndFeel.h"

namespace
{
    constexpr int valueBoxWidth = 64, valueBoxHeight = 18;
}

Knob::Knob()
{
    addMouseListener (&menuClicks, true);
}

Knob::~Knob()
{
    removeMouseListener (&menuClicks);
}

void Knob::attachTo (juce::AudioParameterFloat& parameter, const Kestrane::Parameters::Description& description)
{
    const juce::String tooltip (description.tooltip);

    addAndMakeVisible (slider);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, valueBoxWidth, valueBoxHeight);
    slider.setName (parameter.name);

    label.setText (parameter.name.toUpperCase(), juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (label);

    // The title passes its clicks to the knob, so a right-click on it opens the menu too.
    label.setInterceptsMouseClicks (false, false);

    slider.setTooltip (tooltip);
    label.setTooltip (tooltip);
    setTooltip (tooltip);

    attachment = std::make_unique<juce::SliderParameterAttachment> (parameter, slider);
}

void Knob::layOut (juce::Rectangle<int> column, int dialSize)
{
    const auto cw = column.getWidth(), ch = column.getHeight();
    const auto labelHeight = juce::jmin (ch, 16);
    const juce::Rectangle<int> dial (cw / 2 - dialSize / 2, labelHeight + juce::jmin (4, ch - labelHeight), dialSize, dialSize);
    const auto sliderBounds = sliderBoundsAround (dial);

    // In the lowest windows the dial and its value box reach below the row:
    // the knob grows into the bottom margin so that the box is not cut.
    setBounds (column.withHeight (juce::jmax (ch, sliderBounds.getBottom())));
    label.setBounds (0, 0, cw, labelHeight);
    slider.setBounds (sliderBounds);
}

juce::Rectangle<int> Knob::sliderBoundsAround (juce::Rectangle<int> dial)
{
    // The slider is wide enough for its whole value box, whatever the dial's
    // size, and has room for the dial's scale dots; the look and feel puts the
    // dial back into the same square, centred (an even widening keeps the
    // centre on the same half pixel).
    const auto sidePadding = juce::jmax (KestraneLookAndFeel::dialMargin, (valueBoxWidth - dial.getWidth() + 1) / 2);
    return { dial.getX() - sidePadding, dial.getY() - KestraneLookAndFeel::dialMargin, dial.getWidth() + 2 * sidePadding,
             KestraneLookAndFeel::dialMargin + dial.getHeight() + valueBoxHeight };
}

//==============================================================================
void Knob::Dial::mouseDown (const juce::MouseEvent& event)
{
    // The slider would start a drag on any button: a menu click must not
    // touch the value, nor tell the host a gesture began.
    pressIsMenuClick = event.mods.isPopupMenu();

    if (! pressIsMenuClick)
        Slider::mouseDown (event);
}

void Knob::Dial::mouseDrag (const juce::MouseEvent& event)
{
    if (! pressIsMenuClick)
        Slider::mouseDrag (event);
}

void Knob::Dial::mouseUp (const juce::MouseEvent& event)
{
    if (! pressIsMenuClick)
        Slider::mouseUp (event);

    pressIsMenuClick = false;
}

void Knob::Dial::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (! event.mods.isPopupMenu())
        Slider::mouseDoubleClick (event);
}
