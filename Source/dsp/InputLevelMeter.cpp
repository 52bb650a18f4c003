#include "dsp/InputLevelMeter.h"

#include <array>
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

        // Eight running maxima side by side, combined at the end: the same peak as
        // one running maximum (a NaN never wins a comparison either way), but the
        // compiler keeps them in one vector register, so that metering a silent
        // block costs little next to the sleeping engine.
        constexpr int lanes = 8;
        std::array<float, lanes> peaks {};
        const auto numSamples = block.getNumSamples();

        const auto takeLarger = [] (float& peak, float sample) noexcept
        {
            const auto magnitude = std::abs (sample);
            peak = magnitude > peak ? magnitude : peak;
        };

        for (int channel = 0; channel < numInputs; ++channel)
        {
            const auto* samples = block.getReadPointer (channel);
            int n = 0;

            for (; n + lanes <= numSamples; n += lanes)
                for (int lane = 0; lane < lanes; ++lane)
                    takeLarger (peaks[(size_t) lane], samples[n + lane]);

            for (; n < numSamples; ++n)
                takeLarger (peaks[0], samples[n]);
        }

        auto peak = 0.0f;
        for (auto lanePeak : peaks)
            takeLarger (peak, lanePeak);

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
