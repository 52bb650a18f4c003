#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

/** A live picture of the room: a slowly turning cloud of points on a sphere,
    sized by Size, thinned by Density, tinted by Tone, lit by Amount, pulsing
    with the input level. Drawn straight into an off-screen image every 16 ms.
*/
class TapVisualizer : public juce::Component,
                      private juce::Timer
{
public:
    TapVisualizer (juce::AudioProcessorValueTreeState& parameters, const std::atomic<float>* inputLevel);
    ~TapVisualizer() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int numPoints = 4000;

    struct CloudPoint
    {
        float x, y, z;
        float phase;
        juce::uint32 colour;
    };

private:
    void timerCallback() override;
    void generateCloud();
    int plotCloud (juce::Image::BitmapData& pixels, float t, int count, float energy, float size, float tone, float amount);

    std::atomic<float>* sizeValue;
    std::atomic<float>* densityValue;
    std::atomic<float>* toneValue;
    std::atomic<float>* amountValue;
    const std::atomic<float>* inputLevel;

    std::array<CloudPoint, numPoints> points {};
    bool pointsReady = false;
    juce::Image canvas;
    int canvasWidth = 0, canvasHeight = 0;
    float smoothedLevel = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TapVisualizer)
};
