#include "ReferenceEngine.h"
#include "TestSignals.h"
#include "dsp/EarlyReflectionEngine.h"

#include "dsp/SampleScan.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>

using Kestrane::EarlyReflectionEngine;

// The processor renders with denormals flushed (juce::ScopedNoDenormals): the
// FTZ and DAZ bits of MXCSR on x86, the FZ bit of FPCR on ARM. A decaying room
// reaches exact zero through it, and falls asleep there. These tests hold the
// setting to one behaviour on every machine they are built for: results below
// the smallest normal float become a zero of the same sign, judged on the exact
// result before rounding, and denormal operands count as zero. This suite also
// runs for aarch64 under qemu (scripts/test-arm64.sh).

using namespace KestraneTest;

using Kestrane::bitsOf;

namespace
{
    bool isDenormal (float x) { return x != 0.0f && std::abs (x) < FLT_MIN; }

    // Operands the compiler cannot see through, so the processor does the arithmetic.
    volatile float justBelowOne = 0x1.fffffep-1f;
    volatile float smallestNormal = FLT_MIN;
    volatile float smallestDenormal = 0x1p-149f;
    volatile float tiny = 0x1p-100f;
    volatile float minusTiny = -0x1p-100f;
    volatile float small = 0x1p-30f;
    volatile float one = 1.0f;

    struct Operation
    {
        const char* name;
        std::function<float()> compute;
        float flushed;  // the result with denormals flushed
        bool gradual;   // whether, without the flush, the result is a denormal
    };

    const Operation operations[] {
        { "product below the normal range", []
          { return tiny * small; },
          0.0f, true },
        { "negative product below the normal range keeps its sign", []
          { return minusTiny * small; },
          -0.0f, true },
        { "product that would round up to the smallest normal", []
          { return justBelowOne * smallestNormal; },
          0.0f, false },
        { "denormal operand of a product", []
          { return smallestDenormal * one; },
          0.0f, true },
        { "denormal operand of a sum", []
          { return smallestNormal + smallestDenormal; },
          FLT_MIN, false },
        { "difference of two normals below the normal range", []
          { return smallestNormal * 1.5f - smallestNormal; },
          0.0f, true },
    };
}

// Each operation with and without the processor's setting. Without it the
// arithmetic underflows gradually (so the table can tell the two apart); with
// it, the result is exactly the flushed one.
TEST (FlushToZero, TheProcessorsSettingFlushesResultsAndOperands)
{
    for (const auto& operation : operations)
    {
        SCOPED_TRACE (operation.name);

        const auto plain = operation.compute();

        if (operation.gradual)
        {
            EXPECT_TRUE (isDenormal (plain)) << "without the flush: " << plain;
        }

        const juce::ScopedNoDenormals noDenormals;
        const auto flushed = operation.compute();
        EXPECT_EQ (bitsOf (flushed), bitsOf (operation.flushed)) << flushed << " instead of " << operation.flushed;
    }
}

// The reference's tone filter, fed an impulse, decays by its pole once per
// sample: y[n] = pole * y[n - 1], rounded to float. With the flush it must
// follow that recurrence, worked out here in double (every product of two
// floats is exact there), down to the first product below the normal range,
// and be exact zero from that sample on; without it, it underflows gradually.
TEST (FlushToZero, AFilterDecaysToExactZeroAtTheSampleTheRecurrenceGives)
{
    constexpr float pole = 0.75f;
    constexpr int length = 600;  // 0.75^n falls below 2^-126 at n = 304, and below half the smallest denormal at n = 362

    juce::dsp::IIR::Filter<float> filter;
    filter.coefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 1.0f, -pole);

    const auto render = [&]
    {
        std::vector<float> out;
        filter.reset();

        for (int n = 0; n < length; ++n)
            out.push_back (filter.processSample (n == 0 ? 1.0f : 0.0f));

        return out;
    };

    const auto gradual = render();
    EXPECT_TRUE (std::any_of (gradual.begin(), gradual.end(), isDenormal)) << "the decay never reached the denormal range";

    std::vector<float> flushed;
    {
        const juce::ScopedNoDenormals noDenormals;
        flushed = render();
    }

    auto expected = 1.0f;
    auto firstZero = -1;

    for (int n = 0; n < length; ++n)
    {
        SCOPED_TRACE ("sample " + std::to_string (n));
        ASSERT_EQ (bitsOf (flushed[(size_t) n]), bitsOf (expected)) << flushed[(size_t) n] << " instead of " << expected;

        if (expected == 0.0f && firstZero < 0)
            firstZero = n;

        const auto exact = (double) pole * (double) expected;
        expected = exact < (double) FLT_MIN ? 0.0f : (float) exact;
    }

    EXPECT_EQ (firstZero, 304) << "0.75^n is first below 2^-126 at n = 304";
}

// The whole room, rendered as the processor does (flushed), through a long
// silence: the engine and the plain reference give the same bits all the way,
// no output sample is ever a denormal, the output reaches exact zero and
// stays there, and the engine falls asleep. Without the flush the same
// rendering goes through the denormal range, which is what the flush cuts off.
TEST (FlushToZero, TheRoomDecaysToExactZeroLikeTheReference)
{
    constexpr double rate = 8000.0;
    constexpr int blockSize = 256;
    const int silentBlocks = (int) (6.0 * rate) / blockSize;

    const auto decay = [&] (bool flush, auto&& eachBlock)
    {
        EarlyReflectionEngine engine;
        ReferenceEngine reference;

        engine.setParameters ({ .size = 0.9f, .amount = 1.0f, .density = 1.0f, .tone = 0.9f });
        reference.setParameters ({ .size = 0.9f, .amount = 1.0f, .density = 1.0f, .tone = 0.9f });
        engine.prepare (rate);
        reference.prepare (rate);

        std::optional<juce::ScopedNoDenormals> noDenormals;

        if (flush)
            noDenormals.emplace();

        for (int block = 0; block <= silentBlocks; ++block)
        {
            auto input = block == 0 ? noise (2, blockSize, 11, 0.9f) : juce::AudioBuffer<float> (2, blockSize);

            if (block > 0)
                input.clear();

            auto fromEngine = input, fromReference = input;
            engine.process (fromEngine);
            reference.process (fromReference);
            eachBlock (block, fromEngine, fromReference, engine);
        }
    };

    auto sawDenormal = false;
    decay (false, [&] (int, const auto&, const auto& fromReference, const auto&)
           {
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < blockSize; ++n)
                sawDenormal = sawDenormal || isDenormal (fromReference.getSample (c, n)); });
    EXPECT_TRUE (sawDenormal) << "without the flush the room should pass through the denormal range";

    auto lastNonZero = -1;
    auto fellAsleepAt = -1;

    decay (true, [&] (int block, const auto& fromEngine, const auto& fromReference, const auto& engine)
           {
        for (int c = 0; c < 2; ++c)
        {
            for (int n = 0; n < blockSize; ++n)
            {
                const auto fast = fromEngine.getSample (c, n);
                const auto plain = fromReference.getSample (c, n);
                ASSERT_EQ (bitsOf (fast), bitsOf (plain)) << "block " << block << ", channel " << c << ", sample " << n;
                ASSERT_FALSE (isDenormal (fast)) << "block " << block << ", channel " << c << ", sample " << n;

                if (fast != 0.0f)
                    lastNonZero = juce::jmax (lastNonZero, block * blockSize + n);
            }
        }

        if (engine.isAsleep() && fellAsleepAt < 0)
            fellAsleepAt = block; });

    ASSERT_GE (lastNonZero, blockSize) << "the room rang on after the input";
    EXPECT_LT (lastNonZero, silentBlocks * blockSize) << "the room never reached exact zero";
    EXPECT_GE (fellAsleepAt, 0) << "the engine never fell asleep";
    std::cout << "[ decayed  ] last sample that is not zero: " << lastNonZero << " ("
              << juce::String (lastNonZero / rate, 3) << " s); asleep after block " << fellAsleepAt << std::endl;
}
