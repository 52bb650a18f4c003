#pragma once

#include "core/PluginProcessor.h"
#include "editor/KestraneLookAndFeel.h"
#include "editor/KnobSlider.h"
#include "editor/ProgramSelector.h"
#include "editor/TapVisualizer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

/** The plug-in's window: title, the room picture and a row of five knobs,
    resizable within limits, remembering its size in the processor.
*/
class KestraneAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit KestraneAudioProcessorEditor (KestraneAudioProcessor&);
    ~KestraneAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** One titled dial with its value box, bound to one parameter. */
    struct Knob
    {
        /** The knob's own rectangle in the editor; carries the tooltip over
            all of it, and hears the menu clicks anywhere on it: its title,
            its dial and the value box the slider makes for itself.
        */
        class Container : public juce::Component
            , public juce::SettableTooltipClient
        {
        public:
            Container() { addMouseListener (&menuClicks, true); }
            ~Container() override { removeMouseListener (&menuClicks); }

            /** Called on a menu click anywhere on the knob. */
            std::function<void()> onMenuClick;

        private:
            struct MenuClicks : public juce::MouseListener
            {
                explicit MenuClicks (Container& containerToServe)
                    : container (containerToServe)
                {
                }

                void mouseDown (const juce::MouseEvent& event) override
                {
                    if (event.mods.isPopupMenu() && container.onMenuClick != nullptr)
                        container.onMenuClick();
                }

                Container& container;
            };

            MenuClicks menuClicks { *this };
        };

        Container container;
        KnobSlider slider;
        juce::Label label;
        std::unique_ptr<juce::SliderParameterAttachment> attachment;
    };

    static constexpr int numKnobs = Kestrane::ParameterState::numParameters;

    Knob& getKnob (int index) noexcept { return knobs[(size_t) index]; }
    TapVisualizer& getVisualizer() noexcept { return visualizer; }
    ProgramSelector& getProgramSelector() noexcept { return programSelector; }

    /** The font of the title "Kestrane" in the header band. */
    static juce::Font titleFont();

    /** Opens the host's menu for a parameter (automation, MIDI learn and the
        like) at the mouse, if the host offers one with anything in it;
        whether it did.
    */
    bool showHostMenuFor (const juce::AudioProcessorParameter& parameter, juce::Component& target);

private:
    void configureKnob (Knob& knob, juce::AudioParameterFloat& parameter, const juce::String& tooltip);
    void layOutKnob (Knob& knob, juce::Rectangle<int> bounds, int knobSize);
    static juce::Rectangle<int> sliderBoundsAround (juce::Rectangle<int> dial);

    KestraneAudioProcessor& processorRef;
    KestraneLookAndFeel lookAndFeel;
    TapVisualizer visualizer;
    juce::TooltipWindow tooltipWindow;
    std::array<Knob, numKnobs> knobs;
    ProgramSelector programSelector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestraneAudioProcessorEditor)
};
