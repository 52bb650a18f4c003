#include "core/InputLevelMeter.h"

#include "dsp/Lanes.h"

#include <cmath>
#include <limits>

namespace Kestrane
{
    void InputLevelMeter::measure (const juce::AudioBuffer<float>& block, int numInputs, bool silent) noexcept
    {
        // The inputs are channels 0 and 1 at most (mono or stereo); silent, they
        // hold positive zeros only, whose peak is zero.
        if (silent)
        {
            follow (0.0f);
            return;
        }

        // Several running maxima of a vector each, combined at the end: the same
        // peak as one running maximum (a NaN never wins a comparison either way),
        // with no sample waiting for the comparison before, so that metering costs
        // little next to the engine.
        using Vec = Lanes::Baseline;
        constexpr int width = Vec::width, numPeaks = 4, stride = width * numPeaks;
        Vec peaks[numPeaks];

        for (auto& lanes : peaks)
            lanes = Vec::zero();

        auto peak = 0.0f;
        const auto numSamples = block.getNumSamples();

        const auto takeLarger = [] (float& largest, float magnitude) noexcept
        {
            largest = magnitude > largest ? magnitude : largest;
        };

        for (int channel = 0; channel < numInputs; ++channel)
        {
            const auto* samples = block.getReadPointer (channel);
            int n = 0;

            for (; n + stride <= numSamples; n += stride)
                for (int k = 0; k < numPeaks; ++k)
                    peaks[k] = Vec::larger (Vec::load (samples + n + k * width).magnitude(), peaks[k]);

            for (; n < numSamples; ++n)
                takeLarger (peak, std::abs (samples[n]));
        }

        for (const auto& lanes : peaks)
        {
            float lanePeaks[width];
            lanes.store (lanePeaks);

            for (auto lanePeak : lanePeaks)
                takeLarger (peak, lanePeak);
        }

        follow (peak);
    }

    void InputLevelMeter::follow (float peak) noexcept
    {
        // An infinite sample would make the follower infinite, and the next decay
        // (infinity minus infinity) NaN for good: count it as the largest finite level.
        peak = juce::jmin (peak, std::numeric_limits<float>::max());

        const auto now = level.load (std::memory_order_relaxed);
        const auto coefficient = peak > now ? 0.4f : 0.04f;
        level.store (now + (peak - now) * coefficient, std::memory_order_relaxed);
    }
}
