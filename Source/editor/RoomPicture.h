#pragma once

#include "core/InputLevelMeter.h"
#include "core/ParameterState.h"
#include "editor/FrameLimiter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>

/** A live picture of the room: a slowly turning cloud of points on a sphere,
    sized by Size, thinned by Density, tinted by Tone, lit by Amount, pulsing
    with the input level. Drawn straight into an off-screen image on the
    display's refreshes, about 60 times a second.
*/
class RoomPicture : public juce::Component
{
public:
    RoomPicture (const Kestrane::ParameterState& parameters, const Kestrane::InputLevelMeter& inputLevel);
    ~RoomPicture() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int numPoints = 4000;

    /** The moment the picture shows, in milliseconds. Each frame sets it from
        its refresh's timestamp, so that the cloud moves by the time between
        the refreshes shown, evenly whatever the display's rate; tests set it
        so that a picture depends only on what they choose.
    */
    void setFrameTime (double milliseconds) noexcept { frameTimeMs = milliseconds; }

    /** The time in seconds that moves the picture, for a clock reading in
        milliseconds. Every motion of the cloud repeats after the same whole
        period, so the clock is taken modulo that period in double precision:
        the picture then moves in steps of the frame time however long the
        machine has been up, and two windows still show the same picture at
        the same moment.
    */
    static float pictureTime (double milliseconds) noexcept;

    /** The part of the component that a frame can change with the current
        settings: a square around the centre that holds every point however
        it pulses, and the glow. Outside it the picture stays black.
    */
    juce::Rectangle<int> getChangingArea() const;

    /** Called on every frame, before it is drawn: the window's other parts
        that follow the processor (the program selector) update here instead
        of running a timer of their own.
    */
    std::function<void()> onFrame;

    /** One frame, for the display refresh at the given timestamp (seconds):
        the picture's moment, onFrame, then, if the picture is on screen, a
        repaint of what the frame can change. Nothing is asked to be drawn
        while the window is hidden or off the screen.
    */
    void nextFrame (double timestampSeconds);

    /** What the display's refresh callback calls, with the refresh's
        timestamp in seconds: a frame, on the refreshes the frame limiter keeps.
    */
    void displayRefreshed (double timestampSeconds);

    struct CloudPoint
    {
        float x, y, z;
        float phase;
        juce::uint32 colour;
    };

private:
    void generateCloud();
    juce::Rectangle<int> plotCloud (juce::Image::BitmapData& pixels, float t, int count, float energy, float size, float tone, float amount);

    const Kestrane::ParameterState& parameters;
    const Kestrane::InputLevelMeter& inputLevel;

    std::array<CloudPoint, numPoints> points {};
    bool pointsReady = false;
    juce::Image canvas;
    int canvasWidth = 0, canvasHeight = 0;
    juce::Rectangle<int> litArea;            // canvas pixels the last frame may have lit
    juce::Rectangle<int> lastRepaintedArea;  // what the previous frame repainted
    float smoothedLevel = 0.0f;
    double frameTimeMs;
    FrameLimiter frameLimiter;

    // Last, so that refreshes stop before anything a frame uses goes.
    juce::VBlankAttachment displayRefresh;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoomPicture)
};
