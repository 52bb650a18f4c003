#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A knob's dial and value box. A menu click on either (the right button, or
    the platform's equivalent) is left to whoever opens the knob's menu: it
    does not turn the dial, begins no gesture and moves nothing.
*/
class KnobSlider : public juce::Slider
{
public:
    KnobSlider() = default;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    bool pressIsMenuClick = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobSlider)
};
