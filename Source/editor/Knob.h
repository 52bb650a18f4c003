#pragma once

#include "core/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** One titled dial with its value box, bound to one parameter. The knob is
    its own rectangle in the editor: it carries the tooltip over all of it and
    hears the menu clicks anywhere on it (its title, its dial and the value box
    the slider makes for itself).
*/
class Knob : public juce::Component
    , public juce::SettableTooltipClient
{
public:
    Knob();
    ~Knob() override;

    /** Sets the knob up for the parameter, titled with its name, with the
        tooltip its description gives: once, after the knob is in the editor,
        so that it takes the editor's look from the start. */
    void attachTo (juce::AudioParameterFloat& parameter, const Kestrane::Parameters::Description& description);

    /** Places the knob in its column of the knob row, with a dial of the given size. */
    void layOut (juce::Rectangle<int> column, int dialSize);

    /** Called on a menu click anywhere on the knob. */
    std::function<void()> onMenuClick;

    /** The dial and its value box. A menu click on either (the right button,
        or the platform's equivalent) is left to the knob's menu: it does not
        turn the dial, begins no gesture and moves nothing.
    */
    class Dial : public juce::Slider
    {
    public:
        Dial() = default;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;

    private:
        bool pressIsMenuClick = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Dial)
    };

    Dial slider;
    juce::Label label;

private:
    struct MenuClicks : public juce::MouseListener
    {
        explicit MenuClicks (Knob& knobToServe)
            : knob (knobToServe)
        {
        }

        void mouseDown (const juce::MouseEvent& event) override
        {
            if (event.mods.isPopupMenu() && knob.onMenuClick != nullptr)
                knob.onMenuClick();
        }

        Knob& knob;
    };

    static juce::Rectangle<int> sliderBoundsAround (juce::Rectangle<int> dial);

    MenuClicks menuClicks { *this };
    std::unique_ptr<juce::SliderParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
