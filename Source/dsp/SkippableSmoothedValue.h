#pragma once

#include "dsp/FloatBits.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Kestrane
{
    /** JUCE's linear SmoothedValue<float>, which can also step over a stretch of
        samples at once and land on the very bits that stepping through them one
        by one gives. The plain rendering steps sample by sample, each value the
        float sum of the one before and the step; a glide that only has to know
        that its values stay within a range need not wait on that chain.

        Why a stretch can be skipped: between two powers of two every float is a
        multiple of the same unit u, so adding the step to a value there rounds
        the step to a multiple of u, the same multiple at every value, as long as
        the sum stays between the same two powers. The one exception is a step
        halfway between two multiples, which rounds to the even result: from an
        even value always the same way, but from an odd one the other way once.
        So after two steps whose values all lie between the same two powers (the
        second starting from the result of the first, which is then even if the
        step is a tie), the next values are the last plus one, two, three... times
        the last difference, each exact, while they stay above the lower power and
        below the upper one. Only positive values are skipped (a Tone is one).
    */
    class SkippableSmoothedValue : private juce::SmoothedValue<float>
    {
        using Smoothed = juce::SmoothedValue<float>;

    public:
        using Smoothed::getCurrentValue;
        using Smoothed::getTargetValue;
        using Smoothed::isSmoothing;

        void reset (double sampleRate, double rampLengthInSeconds) noexcept
        {
            Smoothed::reset (sampleRate, rampLengthInSeconds);
            forgetSteps();
        }

        /** A new target gives a new step; the same one (as the engine hands it every block) keeps the glide's. */
        void setTargetValue (float newValue) noexcept
        {
            const auto targetBefore = target;
            Smoothed::setTargetValue (newValue);

            if (bitsOf (target) != bitsOf (targetBefore))
                forgetSteps();
        }

        void setCurrentAndTargetValue (float newValue) noexcept
        {
            Smoothed::setCurrentAndTargetValue (newValue);
            forgetSteps();
        }

        float getNextValue() noexcept
        {
            const auto before = currentValue;
            const auto adds = countdown > 1;  // the last step lands on the target instead
            const auto next = Smoothed::getNextValue();

            if (adds)
                noteStep (before);
            else
                forgetSteps();

            return next;
        }

        /** How many of the next values, up to maxSteps, can be stepped over at
            once, all of them within low..high (0 where that is not sure). */
        int stepsWithin (float low, float high, int maxSteps) const noexcept
        {
            maxSteps = std::min (maxSteps, countdown - 1);

            if (! lattice.known || maxSteps <= 0 || ! isWithin (currentValue + lattice.difference, low, high))
                return 0;

            if (lattice.difference == 0.0f)
                return maxSteps;

            // The far end: the range's, or the binade's. The estimate may be a
            // step out either way; the value it gives, exact in double, decides.
            const auto rising = lattice.difference > 0.0f;
            const auto edge = rising ? std::min ((double) high, lattice.highest) : std::max ((double) low, lattice.lowest);
            const auto estimate = std::floor ((edge - (double) currentValue) * lattice.stepsPerUnit);
            const auto steps = (int) std::min ((double) maxSteps, estimate);
            const auto reaches = [&] (int count)
            {
                const auto value = valueAfter (count);
                return rising ? value <= edge : value >= edge;
            };

            if (steps > 0 && reaches (steps))
                return steps;

            return steps > 1 && reaches (steps - 1) ? steps - 1 : 0;
        }

        /** Moves over `steps` values as that many calls of getNextValue would;
            only as many as stepsWithin allowed. */
        void stepOver (int steps) noexcept
        {
            jassert (lattice.known && steps > 0 && steps < countdown);
            currentValue = (float) valueAfter (steps);
            countdown -= steps;
        }

    private:
        /** The values a glide can skip to: the current one plus whole steps of
            `difference`, while they lie within lowest..highest (a binade without
            its lowest value). */
        struct Lattice
        {
            bool known = false;
            float difference = 0.0f;
            double stepsPerUnit = 0.0, lowest = 0.0, highest = 0.0;
        };

        void noteStep (float before) noexcept
        {
            // Once known, the lattice holds for every step that lands in it.
            if (lattice.known)
            {
                if ((double) currentValue >= lattice.lowest && (double) currentValue <= lattice.highest)
                    return;

                forgetSteps();
            }

            valueBeforeThat = valueBefore;
            valueBefore = before;
            stepsNoted = std::min (stepsNoted + 1, 2);

            if (stepsNoted == 2 && sameBinade (valueBeforeThat, valueBefore, currentValue))
                learnLattice();
        }

        void learnLattice() noexcept
        {
            const auto floor = binadeFloor (currentValue);
            const auto unit = floor * 0x1p-23;
            lattice.difference = currentValue - valueBefore;  // exact: both multiples of one unit
            lattice.stepsPerUnit = 1.0 / (double) lattice.difference;
            lattice.lowest = floor + unit;
            lattice.highest = 2.0 * floor - unit;
            lattice.known = true;
        }

        void forgetSteps() noexcept
        {
            stepsNoted = 0;
            lattice.known = false;
        }

        // The value `steps` steps on: exact in double, and a float while it lies in the lattice.
        double valueAfter (int steps) const noexcept
        {
            return (double) currentValue + (double) steps * (double) lattice.difference;
        }

        static bool isWithin (float x, float low, float high) noexcept { return x >= low && x <= high; }

        // A float's sign and exponent field: 1 to 254 for a positive normal float.
        static uint32_t binadeOf (float x) noexcept { return bitsOf (x) >> 23; }

        // All three share one binade of positive normal floats.
        static bool sameBinade (float older, float old, float now) noexcept
        {
            const auto binade = binadeOf (now);
            return binade != 0 && binade < 0xffu && binadeOf (older) == binade && binadeOf (old) == binade;
        }

        // The power of two at the bottom of a positive normal float's binade.
        static double binadeFloor (float x) noexcept { return (double) fromBits (bitsOf (x) & 0xff800000u); }

        Lattice lattice;
        float valueBefore = 0.0f, valueBeforeThat = 0.0f;
        int stepsNoted = 0;  // how many of the last two moves, to valueBefore and to the current value, were steps (0..2)
    };
}
