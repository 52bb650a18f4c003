#include "editor/KnobSlider.h"

void KnobSlider::mouseDown (const juce::MouseEvent& event)
{
    // The slider would start a drag on any button: a menu click must not
    // touch the value, nor tell the host a gesture began.
    pressIsMenuClick = event.mods.isPopupMenu();

    if (! pressIsMenuClick)
        Slider::mouseDown (event);
}

void KnobSlider::mouseDrag (const juce::MouseEvent& event)
{
    if (! pressIsMenuClick)
        Slider::mouseDrag (event);
}

void KnobSlider::mouseUp (const juce::MouseEvent& event)
{
    if (! pressIsMenuClick)
        Slider::mouseUp (event);

    pressIsMenuClick = false;
}

void KnobSlider::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (! event.mods.isPopupMenu())
        Slider::mouseDoubleClick (event);
}
