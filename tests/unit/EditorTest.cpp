#include "BusyMessageThread.h"
#include "ProcessorHarness.h"
#include "core/Parameters.h"
#include "core/Programs.h"
#include "editor/KestraneLookAndFeel.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "TestDisplay.h"  // after the rest: Xlib defines macros with common names
#undef KeyPress           // an X event type, and the framework's class

using namespace KestraneTest;

namespace
{
    using Rect = juce::Rectangle<int>;

    std::unique_ptr<KestraneAudioProcessorEditor> openEditor (KestraneAudioProcessor& processor)
    {
        return std::unique_ptr<KestraneAudioProcessorEditor> (dynamic_cast<KestraneAudioProcessorEditor*> (processor.createEditor()));
    }

    /** Brings the input meter to a level: blocks whose peak is that level,
        until the follower has risen to it.
    */
    void holdInputPeak (KestraneAudioProcessor& processor, float peak)
    {
        processor.prepareToPlay (48000.0, 64);
        juce::AudioBuffer<float> block (2, 64);
        juce::MidiBuffer midi;
        for (int i = 0; i < 60; ++i)
        {
            block.clear();
            block.setSample (0, 0, peak);
            processor.processBlock (block, midi);
        }
        ASSERT_NEAR (processor.getInputLevel().getLevel(), peak, 1.0e-4f);
    }

    /** The editor in a window of its own on the test display, as a host shows it. */
    std::unique_ptr<KestraneAudioProcessorEditor> openEditorOnScreen (KestraneAudioProcessor& processor)
    {
        auto editor = openEditor (processor);
        editor->addToDesktop (0);
        editor->setVisible (true);
        return editor;
    }

    int countLitPixels (const juce::Image& image)
    {
        int lit = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.05f)
                    ++lit;
        return lit;
    }

    // A clock reading well inside the first period of the cloud's motions.
    constexpr double fixedClockMs = 123456.0;

    int countDifferingPixels (const juce::Image& a, const juce::Image& b)
    {
        int differing = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return differing;
    }

    juce::Image renderRoomPicture (KestraneAudioProcessor& processor, int width, int height, double clockMs = fixedClockMs)
    {
        RoomPicture roomPicture (processor.parameters, processor.getInputLevel());
        roomPicture.setFrameTime (clockMs);
        roomPicture.setBounds (0, 0, width, height);
        return roomPicture.createComponentSnapshot (roomPicture.getLocalBounds(), false);
    }

    juce::Label& valueBoxOf (juce::Slider& slider)
    {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return *label;

        throw std::runtime_error ("the slider has no value box");
    }

    /** The square the look and feel draws the dial into, in the knob's coordinates. */
    Rect dialArea (juce::Slider& slider)
    {
        return slider.getLookAndFeel().getSliderLayout (slider).sliderBounds + slider.getPosition();
    }

    struct WindowSize
    {
        const char* name;
        int width, height;
    };
    const WindowSize windowSizes[] = { { "minimum", 480, 340 }, { "default", 760, 380 }, { "maximum", 1200, 800 } };
}

TEST (EditorLayout, MatchesTheWorkedValues)
{
    // The knobs share the picture's width in equal columns. The dial is as big
    // as the row (less the title and the value box) and the column (less a
    // margin) allow, from 36 to 52 pixels, centred in its column, with the
    // 18-pixel value box below. (With five knobs the columns are 140, 84, 228
    // and 108 wide and the dials 50, 36, 52 and 52.)
    struct Case
    {
        int width, height;
        Rect roomPicture;
        int rowY, rowH;
    };
    const Case cases[] = {
        { 760, 380, { 28, 58, 704, 184 }, 264, 92 },
        { 480, 340, { 28, 58, 424, 170 }, 250, 66 },
        { 1200, 800, { 28, 58, 1144, 320 }, 400, 376 },
        { 600, 500, { 28, 58, 544, 259 }, 339, 137 },
    };
    constexpr auto numKnobs = KestraneAudioProcessorEditor::numKnobs;

    for (const auto& c : cases)
    {
        KestraneAudioProcessor processor;
        processor.session.setEditorSize (c.width, c.height);
        auto editor = openEditor (processor);
        ASSERT_NE (editor, nullptr);

        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        EXPECT_EQ (editor->getRoomPicture().getBounds(), c.roomPicture) << c.width << "x" << c.height;

        const auto colW = c.roomPicture.getWidth() / numKnobs;
        const auto dial = std::clamp (std::min (c.rowH - 42, colW - 16), 36, 52);
        const Rect slider ((colW - dial) / 2, 20, dial, dial + 18);

        for (int i = 0; i < numKnobs; ++i)
        {
            auto& knob = editor->getKnob (i);
            // In the lowest windows the knob grows to hold its value box.
            EXPECT_EQ (knob.getBounds(), Rect (28 + i * colW, c.rowY, colW, std::max (c.rowH, slider.getBottom())))
                << c.width << "x" << c.height << " knob " << i;
            EXPECT_EQ (knob.label.getBounds(), Rect (0, 0, colW, 16));
            EXPECT_EQ (dialArea (knob.slider), slider.withHeight (slider.getWidth())) << c.width << "x" << c.height << " knob " << i;
            EXPECT_EQ (valueBoxOf (knob.slider).getBounds() + knob.slider.getPosition(),
                       Rect (slider.getCentreX() - 32, slider.getBottom() - 18, 64, 18))
                << c.width << "x" << c.height << " knob " << i << ": the value box is as wide as the layout means";
        }
    }
}

TEST (EditorLayout, LimitsAndStoredSize)
{
    KestraneAudioProcessor processor;
    processor.session.setEditorSize (760, 330);  // possible in a saved state, below the window's minimum
    auto editor = openEditor (processor);
    EXPECT_EQ (editor->getHeight(), 340);
    EXPECT_EQ (processor.session.getEditorSize().height, 340);

    // A resize by the host or the corner grip goes through the editor's limits.
    editor->getConstrainer()->setBoundsForComponent (editor.get(), { 0, 0, 2000, 100 }, false, false, false, false);
    EXPECT_EQ (editor->getWidth(), 1200);
    EXPECT_EQ (editor->getHeight(), 340);
    EXPECT_EQ (processor.session.getEditorSize().width, 1200);

    // At the minimum the dial and its value box (36 + 18 high at y 20) reach 8
    // pixels past the 66-pixel row: the knob grows to hold them.
    editor->setSize (480, 340);
    constexpr auto numKnobs = KestraneAudioProcessorEditor::numKnobs;
    const auto colW = 424 / numKnobs;
    auto& knob = editor->getKnob (0);
    EXPECT_EQ (knob.getBounds(), Rect (28, 250, colW, 74));
    EXPECT_EQ (knob.slider.getBottom(), knob.getHeight());
    EXPECT_EQ (editor->getKnob (numKnobs - 1).getRight(), 28 + numKnobs * colW);
}

TEST (EditorLayout, SizeSurvivesReopeningAndAProjectReload)
{
    KestraneAudioProcessor processor;
    {
        auto editor = openEditor (processor);
        editor->setSize (913, 577);
    }
    EXPECT_EQ (openEditor (processor)->getBounds(), Rect (0, 0, 913, 577));

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    KestraneAudioProcessor reloaded;
    reloaded.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (openEditor (reloaded)->getBounds(), Rect (0, 0, 913, 577));
}

TEST (EditorKnobs, TitlesTooltipsAndValueBoxes)
{
    KestraneAudioProcessor processor;
    auto editor = openEditor (processor);
    const char* titles[] = { "SIZE", "AMOUNT", "DENSITY", "TONE", "OUTPUT GAIN" };
    const char* names[] = { "Size", "Amount", "Density", "Tone", "Output Gain" };
    ASSERT_EQ (std::size (titles), (size_t) KestraneAudioProcessorEditor::numKnobs);
    ASSERT_EQ (std::size (names), (size_t) KestraneAudioProcessorEditor::numKnobs);

    for (int i = 0; i < KestraneAudioProcessorEditor::numKnobs; ++i)
    {
        auto& knob = editor->getKnob (i);
        EXPECT_EQ (knob.label.getText(), juce::String (titles[i]));
        EXPECT_EQ (knob.slider.getName(), juce::String (names[i]));
        EXPECT_EQ (knob.slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_TRUE (knob.slider.getTooltip().isNotEmpty());
        EXPECT_EQ (knob.label.getTooltip(), knob.slider.getTooltip());
        EXPECT_EQ (knob.getTooltip(), knob.slider.getTooltip());

        juce::Label* valueBox = nullptr;
        for (auto* child : knob.slider.getChildren())
            if (auto* l = dynamic_cast<juce::Label*> (child))
                valueBox = l;

        ASSERT_NE (valueBox, nullptr);
        EXPECT_EQ (valueBox->getComponentID(), juce::String ("KestraneSliderValue"));
        EXPECT_TRUE (valueBox->getTooltip().isEmpty()) << "the value box carries no tooltip";
        EXPECT_FLOAT_EQ (valueBox->getFont().getHeight(), 9.5f);
        EXPECT_EQ (valueBox->getFont().getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
        EXPECT_EQ (valueBox->getText(), processor.getParameters()[i]->getCurrentValueAsText());
    }

    EXPECT_EQ (editor->getKnob (0).slider.getTooltip(), juce::String ("How big the room sounds. Tight booth at 0%, big hall at 100%."));
}

TEST (EditorKnobs, FollowTypingProgramsAndDefaults)
{
    KestraneAudioProcessor processor;
    auto editor = openEditor (processor);
    auto& amount = editor->getKnob (1).slider;

    // Typing into the value box goes through the parameter's own reading of text.
    amount.setValue (amount.getValueFromText ("45%"), juce::sendNotificationSync);
    EXPECT_NEAR (processor.parameters.tree().getRawParameterValue ("amount")->load(), 0.45f, 1.0e-4f);

    // On the message thread the attachments follow at once.
    processor.setCurrentProgram (3);
    for (int i = 0; i < KestraneAudioProcessorEditor::numKnobs; ++i)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[i]);
        EXPECT_NEAR (editor->getKnob (i).slider.getValue(), parameter->convertFrom0to1 (parameter->getValue()), 1.0e-4) << i;
        EXPECT_EQ (editor->getKnob (i).slider.getTextFromValue (editor->getKnob (i).slider.getValue()),
                   parameter->getCurrentValueAsText());
    }

    EXPECT_NEAR (editor->getKnob (0).slider.getDoubleClickReturnValue(), 0.35, 1.0e-4);
    EXPECT_TRUE (editor->getKnob (0).slider.isDoubleClickReturnEnabled());
}

TEST (EditorDrawing, DialTrackArcThumbAndAccentDot)
{
    KestraneLookAndFeel lookAndFeel;
    juce::Slider slider;
    const float start = juce::MathConstants<float>::pi * 1.2f, end = juce::MathConstants<float>::pi * 2.8f;

    auto render = [&] (const juce::String& name, float position, int size)
    {
        slider.setName (name);
        juce::Image image (juce::Image::ARGB, 140, 140, true);
        juce::Graphics g (image);
        lookAndFeel.drawRotarySlider (g, 70 - size / 2, 70 - size / 2, size, size, position, start, end, slider);
        return image;
    };

    auto at = [] (const juce::Image& image, float cx, float r, float angle)
    {
        const auto a = angle - juce::MathConstants<float>::halfPi;
        return image.getPixelAt (juce::roundToInt (cx + r * std::cos (a)), juce::roundToInt (cx + r * std::sin (a)));
    };

    const auto r = 100.0f * 0.5f - 4.0f;  // 46
    const auto image = render ("Size", 0.5f, 100);
    const auto valueAngle = start + 0.5f * (end - start);

    EXPECT_EQ (at (image, 70, r, valueAngle + 0.6f).getARGB(), KestraneLookAndFeel::knobTrack) << "track beyond the value";
    EXPECT_EQ (at (image, 70, r, start + 0.3f).getARGB(), KestraneLookAndFeel::knobFill) << "arc before the value";
    EXPECT_EQ (at (image, 70, r * 0.82f, valueAngle).getARGB(), KestraneLookAndFeel::knobThumb);

    auto dot = [&] (const juce::Image& img, int i)
    { return at (img, 70, r * 1.18f, start + (float) i / 10.0f * (end - start)).getARGB(); };
    EXPECT_EQ (dot (image, 5), KestraneLookAndFeel::tickAccent);
    EXPECT_EQ (dot (image, 7), KestraneLookAndFeel::tickRegular);

    const auto gain = render ("Output Gain", 0.5f, 100);
    EXPECT_EQ (dot (gain, 7), KestraneLookAndFeel::tickAccent);
    EXPECT_EQ (dot (gain, 5), KestraneLookAndFeel::tickRegular);

    // At the minimum the arc has no length: the track shows where it would start.
    const auto empty = render ("Size", 0.0f, 100);
    EXPECT_EQ (at (empty, 70, r, start + 0.5f).getARGB(), KestraneLookAndFeel::knobTrack);
    const auto full = render ("Size", 1.0f, 100);
    EXPECT_EQ (at (full, 70, r, end - 0.5f).getARGB(), KestraneLookAndFeel::knobFill);

    // A rotary area of 8 pixels has radius 0: no ring, everything at the centre.
    const auto tiny = render ("Size", 0.5f, 8);
    EXPECT_EQ (tiny.getPixelAt (70, 70).getARGB(), KestraneLookAndFeel::knobThumb);
    for (auto [x, y] : { std::pair { 70, 63 }, std::pair { 77, 70 }, std::pair { 66, 66 } })
        EXPECT_EQ (tiny.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
}

TEST (EditorDrawing, LabelsUseThePaletteAndDimWhenDisabled)
{
    KestraneLookAndFeel lookAndFeel;
    juce::Label title ("t", "SIZE");
    title.setColour (juce::Label::textColourId, juce::Colours::red);  // ignored by design
    title.setLookAndFeel (&lookAndFeel);
    title.setBounds (0, 0, 60, 16);

    auto strongest = [] (const juce::Image& image)
    {
        juce::Colour best;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                    best = image.getPixelAt (x, y);
        return best;
    };

    auto image = title.createComponentSnapshot (title.getLocalBounds(), false);
    const auto colour = strongest (image);
    const juce::Colour expected (KestraneLookAndFeel::labelText);
    EXPECT_NEAR (colour.getRed(), expected.getRed(), 3);
    EXPECT_NEAR (colour.getGreen(), expected.getGreen(), 3);
    EXPECT_NEAR (colour.getBlue(), expected.getBlue(), 3);

    title.setEnabled (false);
    image = title.createComponentSnapshot (title.getLocalBounds(), false);
    EXPECT_LE (strongest (image).getAlpha(), 0x80);

    juce::Label pretender;
    pretender.setComponentID ("KestraneSliderValue");
    EXPECT_FLOAT_EQ (lookAndFeel.getLabelFont (pretender).getHeight(), 9.5f);
    EXPECT_NEAR (lookAndFeel.getLabelFont (title).getExtraKerningFactor(), 0.18f, 1.0e-6f);
    title.setLookAndFeel (nullptr);
}

TEST (EditorDrawing, RoomPictureFollowsDensityAmountAndSize)
{
    KestraneAudioProcessor processor;

    const auto small = renderRoomPicture (processor, 39, 200);
    EXPECT_EQ (countLitPixels (small), 0) << "below 40 pixels the picture is black";

    setPlain (processor, "amount", 0.0f);  // no glow: only the points light pixels
    setPlain (processor, "density", 0.0f);
    const auto sparse = countLitPixels (renderRoomPicture (processor, 704, 184));
    setPlain (processor, "density", 1.0f);
    const auto dense = countLitPixels (renderRoomPicture (processor, 704, 184));

    EXPECT_GT (sparse, 400);
    EXPECT_GT (dense, sparse * 2) << "800 points against 4000";

    // Two pictures drawn at the same clock reading from the same settings are
    // the same cloud, pixel for pixel (the seed is fixed).
    const auto a = renderRoomPicture (processor, 300, 200);
    const auto b = renderRoomPicture (processor, 300, 200);
    EXPECT_EQ (countDifferingPixels (a, b), 0);

    // The glow brightens the centre when Amount is up.
    setPlain (processor, "amount", 1.0f);
    setPlain (processor, "density", 0.0f);
    EXPECT_GT (countLitPixels (renderRoomPicture (processor, 704, 184)), sparse * 3);
}

TEST (EditorReadability, EveryValueBoxShowsItsWholeText)
{
    // The widest text each parameter shows over its whole travel, in the font
    // the look and feel draws value boxes with, at the smallest, the default
    // and the largest window.
    for (const auto& size : windowSizes)
    {
        KestraneAudioProcessor processor;
        processor.session.setEditorSize (size.width, size.height);
        auto editor = openEditor (processor);

        for (int i = 0; i < KestraneAudioProcessorEditor::numKnobs; ++i)
        {
            auto& knob = editor->getKnob (i);
            auto& box = valueBoxOf (knob.slider);
            const auto font = box.getLookAndFeel().getLabelFont (box);
            auto* parameter = processor.getParameters()[i];
            SCOPED_TRACE (juce::String (size.name) + " window, " + knob.slider.getName());

            juce::String widest;
            for (int step = 0; step <= 1000; ++step)
            {
                const auto text = parameter->getText ((float) step / 1000.0f, 1024);
                if (juce::GlyphArrangement::getStringWidth (font, text) > juce::GlyphArrangement::getStringWidth (font, widest))
                    widest = text;
            }

            const auto textArea = box.getBorderSize().subtractedFrom (box.getLocalBounds());
            EXPECT_LE (juce::GlyphArrangement::getStringWidth (font, widest), (float) textArea.getWidth()) << widest;
            EXPECT_GE (textArea.getHeight(), (int) std::ceil (font.getHeight()));

            // Nothing of the box is cut by the slider, the knob or the window.
            const auto inContainer = box.getBounds() + knob.slider.getPosition();
            EXPECT_TRUE (knob.slider.getLocalBounds().contains (box.getBounds()));
            EXPECT_TRUE (knob.getLocalBounds().contains (inContainer));
            EXPECT_TRUE (editor->getLocalBounds().contains (inContainer + knob.getPosition()));
        }
    }
}

TEST (EditorReadability, EveryScaleDotIsDrawnWhole)
{
    // On the real editor at its default size: each of the eleven dots of each
    // dial is a round spot, so the pixels one step above, below, left and
    // right of its centre carry a good part of its colour. A dot cut by the
    // slider's edge leaves the background there.
    KestraneAudioProcessor processor;
    for (auto* id : { Kestrane::Parameters::table.size.id, Kestrane::Parameters::table.amount.id, Kestrane::Parameters::table.density.id,
                      Kestrane::Parameters::table.tone.id, Kestrane::Parameters::table.outputGain.id })
        processor.parameters.tree().getParameter (id)->setValueNotifyingHost (0.0f);  // the thumbs away from the top dots
    auto editor = openEditor (processor);
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), false);

    auto distance = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
    };

    for (int k = 0; k < KestraneAudioProcessorEditor::numKnobs; ++k)
    {
        auto& knob = editor->getKnob (k);
        const auto dial = dialArea (knob.slider).toFloat() + knob.getPosition().toFloat();
        EXPECT_EQ (dial.getWidth(), 50.0f) << "the dial keeps its size";
        const auto radius = dial.getWidth() * 0.5f - 4.0f;
        const auto rotary = knob.slider.getRotaryParameters();
        const auto accent = knob.slider.getName() == Kestrane::Parameters::table.outputGain.name ? 7 : 5;

        for (int i = 0; i <= 10; ++i)
        {
            SCOPED_TRACE (knob.slider.getName() + " dot " + juce::String (i));
            const auto angle = rotary.startAngleRadians + (float) i / 10.0f * (rotary.endAngleRadians - rotary.startAngleRadians)
                               - juce::MathConstants<float>::halfPi;
            const auto cx = dial.getCentreX() + radius * 1.18f * std::cos (angle);
            const auto cy = dial.getCentreY() + radius * 1.18f * std::sin (angle);
            const auto dotColour = juce::Colour (i == accent ? KestraneLookAndFeel::tickAccent : KestraneLookAndFeel::tickRegular);

            // The background gradient runs top to bottom: the knob's left
            // edge at the same height shows it without anything drawn on it.
            for (auto [dx, dy] : { std::pair { 0, -1 }, std::pair { 0, 1 }, std::pair { -1, 0 }, std::pair { 1, 0 } })
            {
                const auto x = (int) std::floor (cx) + dx, y = (int) std::floor (cy) + dy;
                const auto background = image.getPixelAt (knob.getX() + 1, y);
                EXPECT_GT (distance (image.getPixelAt (x, y), background), distance (dotColour, background) / 4)
                    << "pixel " << x << "," << y;
            }
        }
    }
}

TEST (EditorRoomPictureClock, MovesByTheFrameTimeAtAnyUptime)
{
    // The picture's time advances by the frame time from frame to frame, also
    // after 30 days of uptime (in single precision it would stand still for a
    // quarter of a second at a time there), wrapping only at the whole period
    // of the cloud's motions.
    const auto day = 24.0 * 3600.0 * 1000.0;
    const auto period = 2.0 * juce::MathConstants<double>::pi / 0.005;

    for (const auto uptime : { 0.0, 2.0 * day, 30.0 * day })
    {
        SCOPED_TRACE (juce::String (uptime / day) + " days");
        for (int frame = 0; frame < 4000; ++frame)
        {
            const auto now = uptime + frame * 16.0;
            auto step = (double) RoomPicture::pictureTime (now + 16.0) - (double) RoomPicture::pictureTime (now);
            if (step < 0.0)
                step += period;
            ASSERT_NEAR (step, 0.016, 2.0e-4) << "frame " << frame;
        }
    }

    // The picture itself moves from frame to frame at 30 days of uptime.
    KestraneAudioProcessor processor;
    const auto start = 30.0 * day;
    auto previous = renderRoomPicture (processor, 704, 184, start);
    for (int frame = 1; frame <= 3; ++frame)
    {
        auto next = renderRoomPicture (processor, 704, 184, start + frame * 16.0);
        EXPECT_GT (countDifferingPixels (previous, next), 100) << "frame " << frame;
        previous = next;
    }

    // The same moment shows the same picture in every window: the time
    // depends on the clock alone.
    EXPECT_EQ (countDifferingPixels (renderRoomPicture (processor, 300, 200, start),
                                     renderRoomPicture (processor, 300, 200, start)),
               0);
}

TEST (EditorRoomPictureClock, EachFrameShowsTheMomentOfItsRefresh)
{
    // On a 144 Hz display, refresh callbacks arriving up to 1 ms late: a frame
    // on every second refresh, each showing the moment of its own refresh's
    // timestamp, so that the cloud moves by even steps of 1/72 s.
    KestraneAudioProcessor processor;
    RoomPicture roomPicture (processor.parameters, processor.getInputLevel());
    roomPicture.setBounds (0, 0, 704, 184);

    std::vector<double> frameTimestamps;
    double refreshTimestamp = 0.0;
    roomPicture.onFrame = [&]
    { frameTimestamps.push_back (refreshTimestamp); };

    const auto start = 2.0 * 24.0 * 3600.0;  // two days of uptime, in seconds
    juce::Random lateness (5);
    for (int refresh = 0; refresh < 144; ++refresh)
    {
        refreshTimestamp = start + refresh / 144.0 + 0.001 * lateness.nextDouble();
        roomPicture.displayRefreshed (refreshTimestamp);

        if (refresh % 36 == 0 && ! frameTimestamps.empty() && frameTimestamps.back() == refreshTimestamp)
        {
            SCOPED_TRACE ("refresh " + std::to_string (refresh));
            const auto drawn = roomPicture.createComponentSnapshot (roomPicture.getLocalBounds(), false);
            EXPECT_EQ (countDifferingPixels (drawn, renderRoomPicture (processor, 704, 184, 1000.0 * refreshTimestamp)), 0);
        }
    }

    // Even steps once the first tenth of a second has shown the display's rate.
    EXPECT_NEAR ((double) frameTimestamps.size(), 72.0, 1.0);
    for (size_t i = 1; i < frameTimestamps.size(); ++i)
    {
        if (frameTimestamps[i - 1] > start + 0.1)
        {
            EXPECT_NEAR (frameTimestamps[i] - frameTimestamps[i - 1], 2.0 / 144.0, 0.0011) << "frame " << i;
        }
    }
}

namespace
{
    /** Counts what the processor tells a host: parameter changes and program changes. */
    struct HostNotifications : juce::AudioProcessorListener
    {
        explicit HostNotifications (juce::AudioProcessor& p)
            : processor (p)
        {
            processor.addListener (this);
        }
        ~HostNotifications() override { processor.removeListener (this); }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changedParameters.insert (index); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            programChanges += details.programChanged ? 1 : 0;
        }

        juce::AudioProcessor& processor;
        std::set<int> changedParameters;
        int programChanges = 0;
    };

    std::vector<juce::String> valueTexts (KestraneAudioProcessor& processor)
    {
        std::vector<juce::String> texts;
        for (auto* parameter : processor.getParameters())
            texts.push_back (parameter->getCurrentValueAsText());
        return texts;
    }

    struct ProgramCase
    {
        const char* name;
        std::vector<juce::String> texts;
    };
    const ProgramCase programCases[] = {
        { "Air", { "Tight 18%", "22%", "50%", "6.66 kHz", "+0.0 dB" } },
        { "Booth", { "Tight 10%", "18%", "70%", "2.77 kHz", "+0.0 dB" } },
        { "Snap", { "Tight 14%", "37%", "30%", "10.32 kHz", "+0.0 dB" } },
        { "Hall", { "Hall 86%", "22%", "80%", "1.79 kHz", "+0.0 dB" } },
        { "Plate", { "Medium 48%", "37%", "100%", "480 Hz", "+0.0 dB" } },
    };
}

TEST (EditorProgramSelector, ChoosingEachProgramFromTheMenuGoesThroughTheHostsRoad)
{
    ASSERT_EQ (std::size (programCases), Kestrane::Programs::bank.size());

    for (int program = 0; program < (int) std::size (programCases); ++program)
    {
        const auto& c = programCases[program];
        SCOPED_TRACE (c.name);
        KestraneAudioProcessor processor;
        auto editor = openEditor (processor);
        auto& selector = editor->getProgramSelector();

        // Start away from the program, with Output Gain moved, so every value has somewhere to go.
        processor.setCurrentProgram ((program + 2) % 5);
        setPlain (processor, Kestrane::Parameters::table.outputGain.id, -6.0f);
        selector.refresh();

        // The menu lists every program by name, with the current one ticked.
        int items = 0;
        const auto menu = selector.createMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            EXPECT_EQ (item.text, processor.getProgramName (item.itemID - 1));
            EXPECT_EQ (item.isTicked, item.itemID - 1 == (program + 2) % 5) << item.text;
            ++items;
        }
        EXPECT_EQ (items, 5);

        HostNotifications host (processor);
        selector.menuItemChosen (program + 1);

        EXPECT_EQ (valueTexts (processor), c.texts);
        EXPECT_EQ (processor.getCurrentProgram(), program);
        std::set<int> everyParameter;
        for (int i = 0; i < KestraneAudioProcessorEditor::numKnobs; ++i)
            everyParameter.insert (i);
        EXPECT_EQ (host.changedParameters, everyParameter) << "the host hears every parameter";
        EXPECT_EQ (host.programChanges, 1) << "the host is told to read the program number";
        EXPECT_EQ (selector.getShownText(), juce::String (c.name));

        ASSERT_EQ (c.texts.size(), (size_t) KestraneAudioProcessorEditor::numKnobs);
        for (int i = 0; i < KestraneAudioProcessorEditor::numKnobs; ++i)
            EXPECT_EQ (editor->getKnob (i).slider.getTextFromValue (editor->getKnob (i).slider.getValue()), c.texts[(size_t) i])
                << "the knob follows: " << i;
    }
}

TEST (EditorProgramSelector, ArrowsStepAndWrapAndDismissingChangesNothing)
{
    KestraneAudioProcessor processor;
    auto editor = openEditor (processor);
    auto& selector = editor->getProgramSelector();

    struct Step
    {
        juce::TextButton& button;
        int expected;
    };
    const Step steps[] = { { selector.getPreviousButton(), 4 }, { selector.getPreviousButton(), 3 }, { selector.getNextButton(), 4 }, { selector.getNextButton(), 0 }, { selector.getNextButton(), 1 } };

    for (const auto& s : steps)
    {
        s.button.onClick();
        EXPECT_EQ (processor.getCurrentProgram(), s.expected);
        EXPECT_EQ (selector.getShownText(), processor.getProgramName (s.expected));
    }

    const auto before = valueTexts (processor);
    selector.menuItemChosen (0);
    EXPECT_EQ (processor.getCurrentProgram(), 1);
    EXPECT_EQ (valueTexts (processor), before);
}

namespace
{
    /** Lets the message thread run until the room picture has drawn the given
        number of frames (however slowly the machine runs the display's refresh
        callback): whatever else the display's refresh does has then run too.
    */
    int waitForPictureFrames (KestraneAudioProcessorEditor& editor, int count)
    {
        auto& picture = editor.getRoomPicture();
        const auto editorsOwn = picture.onFrame;
        int frames = 0;
        picture.onFrame = [&]
        {
            if (editorsOwn != nullptr)
                editorsOwn();
            ++frames;
        };

        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (frames < count && juce::Time::getMillisecondCounter() < deadline)
        {
            juce::Thread::sleep (5);
            juce::Timer::callPendingTimersSynchronously();
        }

        picture.onFrame = editorsOwn;
        return frames;
    }

    /** Where each knob stands against the parameter's plain value for a position. */
    void expectKnobsAt (KestraneAudioProcessor& processor, KestraneAudioProcessorEditor& editor, const std::vector<float>& positions)
    {
        const auto parameters = processor.getParameters();
        ASSERT_EQ ((size_t) parameters.size(), positions.size());

        for (int i = 0; i < KestraneAudioProcessorEditor::numKnobs; ++i)
        {
            const auto& parameter = dynamic_cast<const juce::RangedAudioParameter&> (*parameters[i]);
            EXPECT_EQ (editor.getKnob (i).slider.getValue(), (double) parameter.convertFrom0to1 (positions[(size_t) i]))
                << parameter.getName (64);
        }
    }
}

/** The editor on the test display, its room picture drawing. */
class EditorKnobsOnScreen : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (testDisplay.hasDisplay()) << "the knobs' refreshes come from the display";
        editor = openEditorOnScreen (processor);
        ASSERT_GE (waitForPictureFrames (*editor, 1), 1);
    }

    TestDisplay testDisplay;
    KestraneAudioProcessor processor;
    std::unique_ptr<KestraneAudioProcessorEditor> editor;
};

// A host's automation arrives on the audio thread, which only marks the knobs;
// they read it on the message thread at the display's refresh. After a change,
// the room picture's next frame finds every knob at its parameter's new value.
TEST_F (EditorKnobsOnScreen, FollowHostAutomationWithinOneFrame)
{
    const std::vector<std::vector<float>> automation = { { 0.0f, 1.0f, 0.5f, 0.25f, 0.75f },
                                                         { 1.0f, 0.0f, 0.125f, 0.9f, 0.1f },
                                                         { 0.731f, 0.2f, 0.0f, 1.0f, 0.5f } };

    for (const auto& positions : automation)
    {
        std::thread audioThread ([&]
                                 {
            const auto parameters = processor.getParameters();
            for (int i = 0; i < parameters.size(); ++i)
                parameters[i]->setValueNotifyingHost (positions[(size_t) i]); });
        audioThread.join();

        ASSERT_GE (waitForPictureFrames (*editor, 1), 1);
        expectKnobsAt (processor, *editor, positions);
    }
}

// The message thread is held busy for 200 ms, as a heavy redraw or a host's
// own work on it would, while the audio thread plays automation: the audio
// thread waits for nothing, allocates nothing and takes no lock meanwhile
// (processBlock is called directly here, without a wrapper's callback lock),
// and the knobs catch up with the last values on the next frame.
TEST_F (EditorKnobsOnScreen, AudioThreadWaitsForNothingWhileTheMessageThreadIsBusy)
{
    const auto run = playAutomationWhileTheMessageThreadIsBusy (processor, std::chrono::milliseconds (200));

    EXPECT_GT (run.blocks, 0);
    EXPECT_EQ (run.allocations, 0);
    if (ScopedRealtimeWatch::countsLocks())
    {
        EXPECT_EQ (run.locks, 0);
    }

    ASSERT_GE (waitForPictureFrames (*editor, 1), 1);
    expectKnobsAt (processor, *editor, run.lastValues);
}

TEST (EditorProgramSelector, HostProgramChangesShowOnTheNextFrame)
{
    TestDisplay testDisplay;
    ASSERT_TRUE (testDisplay.hasDisplay()) << "the picture's frames come from the display";

    KestraneAudioProcessor processor;
    auto editor = openEditorOnScreen (processor);
    auto& selector = editor->getProgramSelector();
    EXPECT_EQ (selector.getShownText(), juce::String ("Air"));

    // A host program change, then a restored project: each shows once the
    // display's next refresh has brought a frame (however slowly the machine
    // runs the refresh callback).
    auto shownAfterFrames = [&]
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        const auto before = selector.getShownText();
        while (selector.getShownText() == before && juce::Time::getMillisecondCounter() < deadline)
        {
            juce::Thread::sleep (5);
            juce::Timer::callPendingTimersSynchronously();
        }
        return selector.getShownText();
    };

    processor.setCurrentProgram (3);
    EXPECT_EQ (shownAfterFrames(), juce::String ("Hall"));

    KestraneAudioProcessor source;
    source.setCurrentProgram (2);
    setPlain (source, Kestrane::Parameters::table.tone.id, 0.1f);
    juce::MemoryBlock state;
    source.getStateInformation (state);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (shownAfterFrames(), juce::String ("Snap *")) << "the restored project moved Tone away from Snap";
}

TEST (EditorProgramSelector, ChangedMarkAppearsAfterAKnobMoveAndClearsOnReChoosing)
{
    KestraneAudioProcessor processor;
    auto editor = openEditor (processor);
    auto& selector = editor->getProgramSelector();

    for (int knob = 0; knob < KestraneAudioProcessorEditor::numKnobs; ++knob)
    {
        SCOPED_TRACE (editor->getKnob (knob).slider.getName());
        selector.menuItemChosen (4);  // Hall
        EXPECT_EQ (selector.getShownText(), juce::String ("Hall"));

        auto& slider = editor->getKnob (knob).slider;
        slider.setValue (slider.getMinimum() + 0.37 * (slider.getMaximum() - slider.getMinimum()), juce::sendNotificationSync);
        selector.refresh();
        EXPECT_EQ (selector.getShownText(), juce::String ("Hall *"));
        EXPECT_EQ (processor.getCurrentProgram(), 3) << "moving a knob keeps the program number";
    }

    selector.menuItemChosen (4);
    EXPECT_EQ (selector.getShownText(), juce::String ("Hall"));
}

TEST (EditorProgramSelector, SitsInTheTitleBandClearOfTheTitleAtEveryWidth)
{
    for (const auto width : { 480, 760, 1200 })
    {
        SCOPED_TRACE (juce::String (width) + " px wide");
        KestraneAudioProcessor processor;
        processor.session.setEditorSize (width, 380);
        auto editor = openEditor (processor);
        auto& selector = editor->getProgramSelector();
        const auto bounds = selector.getBounds();

        EXPECT_EQ (bounds.getRight(), width - 28) << "right-aligned within the content margin";
        EXPECT_GE (bounds.getY(), 18);
        EXPECT_LE (bounds.getBottom(), 58);
        EXPECT_EQ (bounds.getCentreY(), 38) << "centred on the title's line";

        const auto titleWidth = juce::GlyphArrangement::getStringWidth (KestraneAudioProcessorEditor::titleFont(), "Kestrane");
        const auto titleRight = (float) width / 2.0f + titleWidth / 2.0f;
        EXPECT_GT ((float) bounds.getX(), titleRight + 8.0f) << "gap to the title: " << (float) bounds.getX() - titleRight;

        // The longest name with its mark fits the name's face in the font it is drawn with.
        auto& name = selector.getNameButton();
        const auto font = name.getLookAndFeel().getTextButtonFont (name, name.getHeight());
        for (const auto& program : Kestrane::Programs::bank)
            EXPECT_LT (juce::GlyphArrangement::getStringWidth (font, juce::String (program.name) + ProgramSelector::changedMark),
                       (float) name.getWidth() - 8.0f)
                << program.name;

        for (auto* button : { &selector.getPreviousButton(), &name, &selector.getNextButton() })
            EXPECT_TRUE (selector.getLocalBounds().contains (button->getBounds()));
    }
}

TEST (EditorProgramSelector, KeyboardTooltipAndColours)
{
    KestraneAudioProcessor processor;
    auto editor = openEditor (processor);
    auto& selector = editor->getProgramSelector();
    const auto focusable = editor->createKeyboardFocusTraverser()->getAllComponents (editor.get());

    for (auto* button : { &selector.getPreviousButton(), &selector.getNameButton(), &selector.getNextButton() })
    {
        SCOPED_TRACE (button->getButtonText());
        EXPECT_TRUE (std::find (focusable.begin(), focusable.end(), button) != focusable.end()) << "reached with Tab";
        EXPECT_EQ (button->getTooltip(), juce::String (ProgramSelector::tooltip));
        EXPECT_EQ (button->findColour (juce::TextButton::buttonColourId).getARGB(), KestraneLookAndFeel::selectorFace);
        EXPECT_EQ (button->findColour (juce::TextButton::textColourOffId).getARGB(), KestraneLookAndFeel::selectorText);
    }

    // Return on the name is taken as a click (which opens the menu).
    auto& name = selector.getNameButton();
    EXPECT_TRUE (static_cast<juce::Component&> (name).keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
}

namespace
{
    /** A software renderer that remembers every colour it was given to fill with. */
    struct FillRecorder : juce::LowLevelGraphicsSoftwareRenderer
    {
        using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

        void setFill (const juce::FillType& fill) override
        {
            colours.push_back (fill.colour);
            juce::LowLevelGraphicsSoftwareRenderer::setFill (fill);
        }

        std::vector<juce::Colour> colours;
    };

    struct PictureMeasure
    {
        juce::int64 litPixels = 0, red = 0, blue = 0;
        int left = std::numeric_limits<int>::max(), right = -1;

        explicit PictureMeasure (const juce::Image& image)
        {
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                {
                    const auto pixel = image.getPixelAt (x, y);
                    if (pixel.getBrightness() <= 0.05f)
                        continue;
                    ++litPixels;
                    red += pixel.getRed();
                    blue += pixel.getBlue();
                    left = std::min (left, x);
                    right = std::max (right, x);
                }
        }

        int width() const { return right - left; }
        double blueOverRed() const { return (double) blue / (double) std::max<juce::int64> (1, red); }
    };
}

TEST (EditorRules, ThePictureFollowsSizeToneAndTheInputLevel)
{
    // Each row sets one input low and then high on an open editor (whose
    // picture reads the processor's own parameters and input level) and names
    // what must grow. Amount is 0 unless a row needs the glow, so that only
    // the points light pixels.
    struct Row
    {
        const char* what;
        std::function<void (KestraneAudioProcessor&, bool high)> set;
        std::function<double (const PictureMeasure&)> measure;
        double factor;
    };

    auto plain = [] (const char* id, float low, float high)
    {
        return [=] (KestraneAudioProcessor& p, bool isHigh)
        { setPlain (p, id, isHigh ? high : low); };
    };

    const Row rows[] = {
        { "Size widens the cloud", plain (Kestrane::Parameters::table.size.id, 0.0f, 1.0f),
          [] (const PictureMeasure& m)
          { return (double) m.width(); },
          1.5 },
        { "Tone high makes it bluer", plain (Kestrane::Parameters::table.tone.id, 0.0f, 1.0f),
          [] (const PictureMeasure& m)
          { return m.blueOverRed(); },
          1.1 },
        { "the input level makes the points pulse outward",
          [] (KestraneAudioProcessor& p, bool high)
          { holdInputPeak (p, high ? 0.5f : 0.0f); },
          [] (const PictureMeasure& m)
          { return (double) m.width(); },
          1.05 },
        { "the input level swells the glow",
          [] (KestraneAudioProcessor& p, bool high)
          {
              setPlain (p, Kestrane::Parameters::table.amount.id, 1.0f);
              holdInputPeak (p, high ? 0.5f : 0.0f);
          },
          [] (const PictureMeasure& m)
          { return (double) m.litPixels; },
          1.1 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        double measured[2] {};

        for (const auto high : { false, true })
        {
            KestraneAudioProcessor processor;
            setPlain (processor, Kestrane::Parameters::table.amount.id, 0.0f);
            setPlain (processor, Kestrane::Parameters::table.density.id, 1.0f);
            row.set (processor, high);

            auto editor = openEditor (processor);
            auto& roomPicture = editor->getRoomPicture();
            // The moment of the cloud's strongest pulse.
            roomPicture.setFrameTime (1000.0 * (juce::MathConstants<double>::halfPi / 4.5));

            // The picture smooths the level over frames: let it settle.
            juce::Image picture;
            for (int frame = 0; frame < 40; ++frame)
                picture = roomPicture.createComponentSnapshot (roomPicture.getLocalBounds(), false);

            measured[high ? 1 : 0] = row.measure (PictureMeasure (picture));
        }

        EXPECT_GT (measured[1], measured[0] * row.factor) << "low " << measured[0] << ", high " << measured[1];
    }
}

TEST (EditorRules, KnobsTakeTypedTextAndCarryTheirTooltips)
{
    struct Row
    {
        const char* typed;
        const char* shown;
        const char* tooltip;
    };
    const Row rows[] = {
        { "Hall 86%", "Hall 86%", "How big the room sounds. Tight booth at 0%, big hall at 100%." },
        { "45%", "45%", "How much room you hear. Lower for subtle space, higher for wet." },
        { "70%", "70%", "How many reflections build the room. Sparser feels closer, denser feels lush." },
        { "480 Hz", "480 Hz", "Brightness of the room. Darker at low values, airier at high." },
        { "-3 dB", "-3.0 dB", "Trim the wet+dry sum. Use to compensate after high Amount." },
    };

    ASSERT_EQ (std::size (rows), (size_t) KestraneAudioProcessorEditor::numKnobs);
    KestraneAudioProcessor processor;
    auto editor = openEditor (processor);

    for (int i = 0; i < KestraneAudioProcessorEditor::numKnobs; ++i)
    {
        const auto& row = rows[i];
        auto& knob = editor->getKnob (i);
        SCOPED_TRACE (knob.slider.getName());

        EXPECT_EQ (knob.slider.getTooltip(), juce::String (row.tooltip));
        EXPECT_EQ (knob.label.getTooltip(), juce::String (row.tooltip));
        EXPECT_EQ (knob.getTooltip(), juce::String (row.tooltip));

        // Typed into the value box's own text editor and committed, as a user does.
        auto& box = valueBoxOf (knob.slider);
        box.showEditor();
        ASSERT_NE (box.getCurrentTextEditor(), nullptr);
        box.getCurrentTextEditor()->setText (row.typed, false);
        box.hideEditor (false);

        EXPECT_EQ (processor.getParameters()[i]->getCurrentValueAsText(), juce::String (row.shown));
        EXPECT_EQ (box.getText(), juce::String (row.shown));
    }
}

namespace
{
    /** A host that offers a menu for every parameter, with or without items in it. */
    struct FakeHostContext : juce::AudioProcessorEditorHostContext
    {
        struct Menu : juce::HostProvidedContextMenu
        {
            juce::PopupMenu items;
            juce::PopupMenu getEquivalentPopupMenu() const override { return items; }
            void showNativeMenu (juce::Point<int>) const override {}
        };

        std::unique_ptr<juce::HostProvidedContextMenu> getContextMenuForParameter (const juce::AudioProcessorParameter* parameter) const override
        {
            askedFor.push_back (parameter);
            auto menu = std::make_unique<Menu>();
            if (offersItems)
                menu->items.addItem (1, "Show Automation Lane");
            return menu;
        }

        bool offersItems = true;
        mutable std::vector<const juce::AudioProcessorParameter*> askedFor;
    };

    /** Counts the gestures and value changes a parameter reports. */
    struct GestureCounter : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { ++valueChanges; }
        void parameterGestureChanged (int, bool starting) override { gestures += starting ? 1 : 0; }
        int valueChanges = 0, gestures = 0;
    };

    /** Windows on screen other than the editor's own: a menu it opened. */
    int windowsShownBesides (const juce::Component& editor)
    {
        auto& desktop = juce::Desktop::getInstance();
        int shown = 0;
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = desktop.getComponent (i); window != &editor && window->isVisible())
                ++shown;
        return shown;
    }

    /** Presses, drags a little and releases a mouse button at a point of the
        editor, through the window's own mouse handling as a real click.
    */
    void clickInWindow (juce::Component& window, juce::Point<int> where, juce::ModifierKeys button)
    {
        static juce::int64 time = 1000000;
        time += 1000;  // far apart, so that no two clicks make a double click
        auto* peer = window.getPeer();
        const auto at = where.toFloat(), dragged = at.translated (0.0f, -30.0f);
        const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
        const auto pressure = juce::MouseInputSource::defaultPressure;
        peer->handleMouseEvent (mouse, at, {}, pressure, 0.0f, time);
        peer->handleMouseEvent (mouse, at, button, pressure, 0.0f, time + 10);
        peer->handleMouseEvent (mouse, dragged, button, pressure, 0.0f, time + 60);
        peer->handleMouseEvent (mouse, dragged, {}, pressure, 0.0f, time + 110);
    }
}

TEST (EditorHostMenu, ARightClickOnAKnobOpensTheHostsMenuAndMovesNothing)
{
    TestDisplay testDisplay;
    ASSERT_TRUE (testDisplay.hasDisplay()) << "the menu opens in a window of its own";

    KestraneAudioProcessor processor;
    auto editor = openEditorOnScreen (processor);

    FakeHostContext host;
    const auto rightButton = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

    struct Case
    {
        const char* what;
        FakeHostContext* host;
        bool offersItems;
        bool menuOpens;
    };
    const Case cases[] = {
        { "a host with a menu", &host, true, true },
        { "a host whose menu is empty", &host, false, false },
        { "no host context", nullptr, false, false },
    };

    for (const auto& c : cases)
    {
        editor->setHostContext (c.host);
        host.offersItems = c.offersItems;

        for (int index = 0; index < KestraneAudioProcessorEditor::numKnobs; ++index)
        {
            auto& knob = editor->getKnob (index);
            auto& parameter = *processor.getParameters()[index];
            const auto inEditor = [&] (juce::Component& part)
            { return editor->getLocalArea (&part, part.getLocalBounds()).getCentre(); };

            const std::pair<const char*, juce::Point<int>> places[] = {
                { "dial", editor->getLocalArea (&knob, dialArea (knob.slider)).getCentre() },
                { "value box", inEditor (valueBoxOf (knob.slider)) },
                { "title", inEditor (knob.label) },
            };

            for (const auto& [place, where] : places)
            {
                SCOPED_TRACE (std::string (c.what) + ", " + parameter.getName (32).toStdString() + ", " + place);
                host.askedFor.clear();
                GestureCounter counter;
                parameter.addListener (&counter);
                const auto before = parameter.getValue();

                clickInWindow (*editor, where, rightButton);

                parameter.removeListener (&counter);
                const auto expectedAsks = c.host != nullptr ? std::vector<const juce::AudioProcessorParameter*> { &parameter }
                                                            : std::vector<const juce::AudioProcessorParameter*> {};
                EXPECT_EQ (host.askedFor, expectedAsks);
                EXPECT_EQ (windowsShownBesides (*editor), c.menuOpens ? 1 : 0);
                juce::PopupMenu::dismissAllActiveMenus();
                EXPECT_EQ (counter.gestures, 0);
                EXPECT_EQ (counter.valueChanges, 0);
                EXPECT_EQ (parameter.getValue(), before);
            }
        }
    }

    // The left button still turns the dial, as one gesture.
    editor->setHostContext (&host);
    auto& size = *processor.getParameters()[0];
    GestureCounter counter;
    size.addListener (&counter);
    const auto before = size.getValue();
    auto& sizeKnob = editor->getKnob (0);
    clickInWindow (*editor, editor->getLocalArea (&sizeKnob, dialArea (sizeKnob.slider)).getCentre(),
                   juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    size.removeListener (&counter);
    EXPECT_EQ (counter.gestures, 1);
    EXPECT_GT (size.getValue(), before);
    EXPECT_TRUE (host.askedFor.empty());
    editor->setHostContext (nullptr);
}

TEST (EditorRules, DisabledLabelsAreDrawnAtExactlyHalfAlpha)
{
    KestraneLookAndFeel lookAndFeel;

    struct Row
    {
        const char* what;
        const char* componentId;
        juce::uint32 colour;
    };
    const Row rows[] = { { "knob title", "", KestraneLookAndFeel::labelText },
                         { "value box", KestraneLookAndFeel::valueBoxId, KestraneLookAndFeel::valueText } };

    for (const auto& row : rows)
        for (const auto enabled : { true, false })
        {
            SCOPED_TRACE (juce::String (row.what) + (enabled ? " enabled" : " disabled"));
            juce::Label label ({}, "SIZE 86%");
            label.setComponentID (row.componentId);
            label.setBounds (0, 0, 80, 18);
            label.setEnabled (enabled);

            juce::Image image (juce::Image::ARGB, 80, 18, true);
            FillRecorder recorder (image);
            juce::Graphics g (recorder);
            lookAndFeel.drawLabel (g, label);

            ASSERT_FALSE (recorder.colours.empty());
            EXPECT_EQ (recorder.colours.back().getARGB(),
                       juce::Colour (row.colour).withAlpha ((juce::uint8) (enabled ? 0xff : 0x80)).getARGB());

            int inked = 0;
            for (int y = 0; y < 18; ++y)
                for (int x = 0; x < 80; ++x)
                    inked += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
            EXPECT_GT (inked, 20) << "the text is drawn";
        }
}

TEST (EditorLifetime, ChildrenDieAfterTheEditorDroppedItsLookAndFeel)
{
    // The editor's look and feel is one of its members: its children must not
    // use it while they are destroyed (a child's destructor may still ask for
    // its look and feel). So each child, as it dies, already sees the
    // framework's default.
    struct Watcher : juce::ComponentListener
    {
        void componentBeingDeleted (juce::Component& component) override
        {
            ++deleted;
            if (dynamic_cast<KestraneLookAndFeel*> (&component.getLookAndFeel()) != nullptr)
                stillStyled.add (component.getName().isNotEmpty() ? component.getName() : component.getComponentID());
        }

        int deleted = 0;
        juce::StringArray stillStyled;
    };

    KestraneAudioProcessor processor;
    Watcher watcher;
    std::vector<juce::Component*> watched;
    {
        auto editor = openEditor (processor);
        ASSERT_NE (dynamic_cast<KestraneLookAndFeel*> (&editor->getKnob (0).slider.getLookAndFeel()), nullptr)
            << "while open, the children use the editor's look and feel";

        watched.push_back (&editor->getRoomPicture());
        watched.push_back (&editor->getProgramSelector());
        for (int i = 0; i < KestraneAudioProcessorEditor::numKnobs; ++i)
        {
            watched.push_back (&editor->getKnob (i));
            watched.push_back (&editor->getKnob (i).slider);
        }

        for (auto* component : watched)
            component->addComponentListener (&watcher);
    }

    EXPECT_EQ (watcher.deleted, (int) watched.size());
    EXPECT_TRUE (watcher.stillStyled.isEmpty()) << watcher.stillStyled.joinIntoString (", ");
}

TEST (EditorRoomPictureCost, PartialFramesGiveEveryPixelOfAFullOne)
{
    // One picture drawn frame after frame (clearing only what the previous
    // frame lit) against a fresh picture for each frame, with Size shrinking
    // and Amount changing between frames: the same pixels every time, and
    // nothing lit outside the area a frame repaints.
    KestraneAudioProcessor processor;
    RoomPicture running (processor.parameters, processor.getInputLevel());
    running.setBounds (0, 0, 704, 184);

    for (int frame = 0; frame < 12; ++frame)
    {
        SCOPED_TRACE ("frame " + std::to_string (frame));
        setPlain (processor, Kestrane::Parameters::table.size.id, 1.0f - (float) frame / 11.0f);
        setPlain (processor, Kestrane::Parameters::table.amount.id, (float) (frame % 3) / 2.0f);
        setPlain (processor, Kestrane::Parameters::table.density.id, 1.0f);
        const auto clockMs = fixedClockMs + frame * 16.0;
        running.setFrameTime (clockMs);

        const auto drawn = running.createComponentSnapshot (running.getLocalBounds(), false);
        EXPECT_EQ (countDifferingPixels (drawn, renderRoomPicture (processor, 704, 184, clockMs)), 0);

        const auto changing = running.getChangingArea();
        int litOutside = 0;
        for (int y = 0; y < drawn.getHeight(); ++y)
            for (int x = 0; x < drawn.getWidth(); ++x)
                if (! changing.contains (x, y) && drawn.getPixelAt (x, y) != juce::Colours::black)
                    ++litOutside;
        EXPECT_EQ (litOutside, 0) << "changing area " << changing.toString();
        EXPECT_LT (changing.getWidth(), 704) << "a frame repaints less than the whole picture";
    }
}

TEST (EditorRoomPictureCost, ThePictureIsOpaqueAndLooksTheSameInTheEditor)
{
    // Opaque, so the editor's background is not painted again behind each
    // frame; the editor then shows exactly the picture's own pixels.
    KestraneAudioProcessor processor;
    auto editor = openEditor (processor);
    auto& roomPicture = editor->getRoomPicture();
    roomPicture.setFrameTime (fixedClockMs);
    EXPECT_TRUE (roomPicture.isOpaque());

    const auto inEditor = editor->createComponentSnapshot (roomPicture.getBounds(), false);
    const auto own = renderRoomPicture (processor, roomPicture.getWidth(), roomPicture.getHeight());
    EXPECT_EQ (countDifferingPixels (inEditor, own), 0);
}

TEST (EditorRoomPictureCost, NothingIsDrawnWhileTheWindowIsHidden)
{
    // The window holding the editor counts what its contents ask to have
    // drawn again. Each frame of the picture asks while the window is
    // on screen, and nothing once the editor is hidden or the window is off
    // the screen (a host that closes or minimises it keeps the editor).
    struct CountingWindowImage : juce::CachedComponentImage
    {
        int requests = 0;
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { return ++requests > 0; }
        bool invalidate (const juce::Rectangle<int>&) override { return ++requests > 0; }
        void releaseResources() override {}
    };

    // Before the framework first looks at the display, which it does once.
    TestDisplay testDisplay;
    ASSERT_TRUE (testDisplay.hasDisplay()) << "the editor needs a display to go on screen";

    KestraneAudioProcessor processor;
    auto editor = openEditor (processor);
    juce::Component window;
    window.setBounds (editor->getLocalBounds());
    window.addAndMakeVisible (*editor);
    auto* requests = new CountingWindowImage();
    window.setCachedComponentImage (requests);  // the window owns it

    auto& roomPicture = editor->getRoomPicture();
    const auto requestsOverTicks = [&]
    {
        requests->requests = 0;
        for (int frame = 0; frame < 10; ++frame)
            roomPicture.nextFrame (frame / 60.0);
        return requests->requests;
    };

    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (roomPicture.isShowing());
    EXPECT_GE (requestsOverTicks(), 10) << "on screen: a repaint for every frame";

    editor->setVisible (false);
    EXPECT_EQ (requestsOverTicks(), 0) << "the editor hidden";
    editor->setVisible (true);
    EXPECT_GE (requestsOverTicks(), 10) << "shown again";

    window.removeFromDesktop();
    ASSERT_FALSE (roomPicture.isShowing());
    EXPECT_EQ (requestsOverTicks(), 0) << "the window off the screen";

    window.removeChildComponent (editor.get());
}

TEST (EditorHiDpi, ThePictureHasOneCanvasPixelPerPhysicalPixel)
{
    // At scale 2 the points are single physical pixels: many lit pixels have
    // no lit neighbour. A picture drawn at scale 1 and enlarged would have
    // none (every point would cover at least two by two pixels).
    KestraneAudioProcessor processor;
    setPlain (processor, Kestrane::Parameters::table.amount.id, 0.0f);  // no glow around the points
    setPlain (processor, Kestrane::Parameters::table.density.id, 0.0f);

    auto isolatedLitPixels = [] (const juce::Image& image)
    {
        auto lit = [&] (int x, int y)
        {
            return x >= 0 && y >= 0 && x < image.getWidth() && y < image.getHeight() && image.getPixelAt (x, y).getBrightness() > 0.05f;
        };

        int isolated = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (lit (x, y) && ! lit (x - 1, y) && ! lit (x + 1, y) && ! lit (x, y - 1) && ! lit (x, y + 1)
                    && ! lit (x - 1, y - 1) && ! lit (x + 1, y - 1) && ! lit (x - 1, y + 1) && ! lit (x + 1, y + 1))
                    ++isolated;
        return isolated;
    };

    auto render = [&] (float scale)
    {
        RoomPicture roomPicture (processor.parameters, processor.getInputLevel());
        roomPicture.setFrameTime (fixedClockMs);
        roomPicture.setBounds (0, 0, 704, 184);
        return roomPicture.createComponentSnapshot (roomPicture.getLocalBounds(), false, scale);
    };

    const auto atOne = render (1.0f);
    const auto atTwo = render (2.0f);
    ASSERT_EQ (atTwo.getWidth(), 1408);
    ASSERT_EQ (atTwo.getHeight(), 368);

    const auto enlarged = atOne.rescaled (1408, 368, juce::Graphics::lowResamplingQuality);
    EXPECT_EQ (isolatedLitPixels (enlarged), 0);
    EXPECT_GT (isolatedLitPixels (atTwo), 400) << "of 800 points at density 0";

    // The points keep their places: the cloud spans the same logical width.
    EXPECT_NEAR ((double) PictureMeasure (atTwo).width() / 2.0, (double) PictureMeasure (atOne).width(), 4.0);

    // A picture that moves to another scale makes its canvas again.
    RoomPicture roomPicture (processor.parameters, processor.getInputLevel());
    roomPicture.setFrameTime (fixedClockMs);
    roomPicture.setBounds (0, 0, 704, 184);
    roomPicture.createComponentSnapshot (roomPicture.getLocalBounds(), false, 1.0f);
    EXPECT_EQ (isolatedLitPixels (roomPicture.createComponentSnapshot (roomPicture.getLocalBounds(), false, 2.0f)), isolatedLitPixels (atTwo));
}

TEST (EditorLifetime, OpenAndCloseWhileAudioRuns)
{
    KestraneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    std::atomic<bool> running { true };

    std::thread audio ([&]
                       {
        auto buffer = noise (2, 256, 3);
        juce::MidiBuffer midi;
        while (running.load())
            processor.processBlock (buffer, midi); });

    for (int i = 0; i < 40; ++i)
    {
        auto editor = openEditor (processor);
        editor->setSize (480 + i * 10, 340 + i * 5);
        editor->createComponentSnapshot (editor->getLocalBounds(), false);
        processor.setCurrentProgram (i % 5);
    }

    running = false;
    audio.join();
    EXPECT_EQ (processor.session.getEditorSize().width, 480 + 39 * 10);

    // Components drawn after the editors closed use the framework's look and
    // feel (under AddressSanitizer a dangling one would be reported here).
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    slider.setSize (120, 120);
    EXPECT_TRUE (slider.createComponentSnapshot (slider.getLocalBounds(), false).isValid());
}
