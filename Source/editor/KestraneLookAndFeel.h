#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The plug-in's drawing style: flat ring dials with scale dots and a thumb,
    small spaced-out titles, and monospaced value boxes without a frame.
*/
class KestraneLookAndFeel : public juce::LookAndFeel_V4
{
public:
    KestraneLookAndFeel();
    ~KestraneLookAndFeel() override;

    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isMouseOverButton, bool isButtonDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isMouseOverButton, bool isButtonDown) override;

    /** Room a dial needs above and beside its square for its scale dots, which
        lie outside the ring: they reach 0.09 x size - 3.1 pixels past the
        square, up to 1.6 pixels for the largest (52-pixel) dial. A rotary
        slider's own bounds include this room above and on each side; its dial
        is the square below it, centred, above the value box.
    */
    static constexpr int dialMargin = 2;

    /** Component ID that marks a slider's value box. */
    static constexpr const char* valueBoxId = "KestraneSliderValue";

    /** Component IDs of the buttons drawn as arrows to the previous and the
        next program, rather than with a text.
    */
    static constexpr const char* previousArrowId = "KestranePreviousProgram";
    static constexpr const char* nextArrowId = "KestraneNextProgram";

    static constexpr juce::uint32 knobTrack = 0xff2a2f38;
    static constexpr juce::uint32 knobFill = 0xffe0e6ed;
    static constexpr juce::uint32 knobThumb = 0xffffffff;
    static constexpr juce::uint32 tickRegular = 0xff404550;
    static constexpr juce::uint32 tickAccent = 0xff9ddfff;
    static constexpr juce::uint32 labelText = 0xff8a8f98;
    static constexpr juce::uint32 valueText = 0xff6a6f78;

    // The program selector in the title band and its menu.
    static constexpr juce::uint32 selectorFace = 0xff161a21;
    static constexpr juce::uint32 selectorText = 0xffc9d0d8;
    static constexpr juce::uint32 selectorOutline = 0xff2a2f38;
    static constexpr juce::uint32 selectorFocus = 0xff9ddfff;
    static constexpr juce::uint32 menuHighlight = 0xff2a2f38;

private:
    static juce::Font valueBoxFont();
    static juce::Font titleFont();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestraneLookAndFeel)
};
