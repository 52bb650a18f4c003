#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A knob's dial and value box. A menu click on either (the right button, or
    the platform's equivalent) asks for the knob's menu instead of turning the
    dial: it begins no gesture and moves nothing, whether or not a menu opens.
*/
class KnobSlider : public juce::Slider
{
public:
    KnobSlider();
    ~KnobSlider() override;

    /** Called on a menu click on the dial or its value box. */
    std::function<void()> onMenuClick;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    /** Hears the presses on the slider and on its value box, which the slider
        makes and remakes itself and which handles its own clicks.
    */
    struct MenuClicks : public juce::MouseListener
    {
        explicit MenuClicks (KnobSlider& sliderToServe)
            : slider (sliderToServe)
        {
        }
        void mouseDown (const juce::MouseEvent&) override;
        KnobSlider& slider;
    };

    MenuClicks menuClicks { *this };
    bool pressIsMenuClick = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobSlider)
};
