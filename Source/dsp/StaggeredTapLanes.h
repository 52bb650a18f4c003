#pragma once

#include "dsp/AlwaysInline.h"
#include "dsp/TapSegment.h"

namespace Kestrane
{
    /** The three phases of the staggered taps, and what each does at each step of a sixteen. */
    namespace StaggeredPhases
    {
        namespace
        {
            constexpr int numTaps = TapSegment::numTaps;
            constexpr int last = numTaps - 1;

            enum Phase : int
            {
                starting,  // tap t joins at the t-th step
                running,
                stopping  // tap t leaves after the t-th step
            };

            /** For each phase, a set of lanes (as bits: lane i is bit i) at each step, or for each tap. */
            struct Table
            {
                unsigned bits[3][numTaps];
            };

            constexpr unsigned laneBits (int first, int end) noexcept { return (1u << end) - (1u << first); }

            // The lanes (tap last - lane) that work at step j of a sixteen.
            constexpr Table workingLanesTable() noexcept
            {
                Table table {};

                for (int j = 0; j < numTaps; ++j)
                {
                    table.bits[starting][j] = laneBits (last - j, numTaps);
                    table.bits[running][j] = laneBits (0, numTaps);
                    table.bits[stopping][j] = laneBits (0, last - j);
                }

                return table;
            }

            // The steps of a sixteen at which tap t reads: those at which it works, and
            // while the taps start, the step before its first, whose sample is the older
            // one of that first.
            constexpr Table readStepsTable() noexcept
            {
                Table table {};

                for (int t = 0; t < numTaps; ++t)
                {
                    table.bits[starting][t] = laneBits (t == 0 ? 0 : t - 1, numTaps);
                    table.bits[running][t] = laneBits (0, numTaps);
                    table.bits[stopping][t] = laneBits (0, t);
                }

                return table;
            }

            // 1 where step j completes one of the segment's samples, 0 where it does not.
            constexpr Table completesSampleTable() noexcept
            {
                Table table {};

                for (int j = 0; j < numTaps; ++j)
                {
                    table.bits[starting][j] = j == last ? 1u : 0u;
                    table.bits[running][j] = 1u;
                    table.bits[stopping][j] = j < last ? 1u : 0u;
                }

                return table;
            }

            constexpr Table workingLanes = workingLanesTable();
            constexpr Table readSteps = readStepsTable();
            constexpr Table completesSample = completesSampleTable();
        }
    }

    /** The tap filters with every tap of a channel in one register, each tap
    running one sample behind the one before it.

    TapLanes turns the taps' reads into lanes of taps, filters them, then
    turns them back so that each sample's sum over the taps runs tap 0 to
    tap 15; the turns cost more than the filters. Here the lanes hold the
    taps in reverse order (tap 15 in lane 0), and at step k tap t works on
    sample k - t. The sum moves one lane towards lane 0 at every step and
    takes the next tap on the way, so it is still
    (((0 + tap 0) + tap 1) + ... ) + tap 15, and it leaves lane 0 complete,
    fifteen steps after its sample entered. Only the turn on the way in
    remains.

    The steps wait on the filters' chains, one sample after another, while a
    turn is independent work: so the next sixteen's turns go in between this
    sixteen's steps, one channel's turn at a time, in registers.

    The first sixteen steps start the taps one by one, the last sixteen stop
    them; there the lanes that are not yet or no longer working keep their
    filters, and read nothing outside the samples the segment covers.

    For a segment whose coefficients hold and whose weights are in the gains
    (TapLanes sends only those here). Vec needs sixteen lanes and the lane
    operations reversed, towardLaneZero, storeLaneZero, loadLanes and
    addWhere with a Mask of lanes as bits, and the transpose in steps.
*/
    template <typename Vec>
    struct StaggeredTapLanes
    {
        static constexpr int numTaps = StaggeredPhases::numTaps;
        static constexpr int last = StaggeredPhases::last;
        static_assert (Vec::width == numTaps, "every tap of a channel in one register");

        /** As many whole sixteens of samples as the segment holds; returns the first sample left. */
        template <int numChannels>
        static int render (const TapSegment& s) noexcept
        {
            const auto end = s.from + (s.to - s.from) / numTaps * numTaps;

            if (end == s.from)
                return s.from;

            Taps<numChannels> taps (s);
            Rows<numChannels> rows[2];
            auto current = 0;

            for (int c = 0; c < numChannels; ++c)
            {
                Vec turned[numTaps];
                read (s, c, s.from, starting, turned);
                Vec::transpose (turned);
                keep (turned, rows[current][c]);
            }

            // Every sixteen runs the same code, its phases chosen as it goes: one copy
            // of the steps, which the processor keeps decoded even when a segment
            // holds only a few sixteens, rather than one copy for each pair of phases.
            for (auto first = s.from; first < end; first += numTaps, current = 1 - current)
            {
                const auto phase = first == s.from ? starting : running;
                const auto nextPhase = first + numTaps == end ? stopping : running;
                taps.sixteen (s, first, phase, nextPhase, rows[current], rows[1 - current]);
            }

            taps.template steps<0, numTaps> (s, end, stopping, rows[current]);
            taps.keepState (s);
            return end;
        }

    private:
        using Phase = StaggeredPhases::Phase;
        using StaggeredPhases::starting, StaggeredPhases::running, StaggeredPhases::stopping;

        static typename Vec::Mask mask (const StaggeredPhases::Table& table, Phase phase, int i) noexcept
        {
            return (typename Vec::Mask) table.bits[phase][i];
        }

        // rows[c][j]: channel c's taps at step j of a sixteen, turned.
        template <int numChannels>
        using Rows = Vec[numChannels][numTaps];

        KESTRANE_ALWAYS_INLINE static void keep (const Vec (&turned)[numTaps], Vec (&into)[numTaps]) noexcept
        {
            KESTRANE_UNROLLED
            for (int j = 0; j < numTaps; ++j)
                into[j] = turned[j];
        }

        // Channel c's rows of steps first .. first + 15, still to be turned: lane j of
        // tap t's row is its newer sample at step first + j, and after the turn the row
        // of step j holds tap t in lane last - t. A step's older samples are the newer
        // ones of the step before, so they need no reads of their own.
        KESTRANE_ALWAYS_INLINE static void read (const TapSegment& s, int c, int first, Phase phase, Vec (&rows)[numTaps]) noexcept
        {
            // While the taps run, every lane reads: plain loads then, as a masked load
            // costs more than a plain one even with every lane chosen.
            if (phase == running)
            {
                KESTRANE_UNROLLED
                for (int t = 0; t < numTaps; ++t)
                    rows[last - t] = Vec::load (s.channels[c].reads[t] + first - t);
            }
            else
            {
                KESTRANE_UNROLLED
                for (int t = 0; t < numTaps; ++t)
                    rows[last - t] = Vec::loadLanes (mask (StaggeredPhases::readSteps, phase, t), s.channels[c].reads[t] + first - t);
            }
        }

        template <int numChannels>
        struct Taps
        {
            static constexpr int stepsPerChannelTurn = numTaps / numChannels;

            Vec feedback, inputWeight;
            Vec gain[numChannels], fraction[numChannels], filter[numChannels], sum[numChannels];
            Vec newerBefore[numChannels];  // the last step's newer samples: the first step's older ones

            explicit Taps (const TapSegment& s) noexcept
                : feedback (Vec::load (s.tapFeedback).reversed()),
                  inputWeight (Vec::load (s.tapInput).reversed())
            {
                for (int c = 0; c < numChannels; ++c)
                {
                    gain[c] = Vec::load (s.channels[c].gains).reversed();
                    fraction[c] = Vec::load (s.channels[c].fractions).reversed();
                    filter[c] = Vec::load (s.channels[c].state).reversed();
                    sum[c] = Vec::zero();

                    // Only tap 0 (lane last) works at the first step: its older sample.
                    newerBefore[c] = Vec::broadcast (s.channels[c].reads[0][s.from - 1]);
                }
            }

            void keepState (const TapSegment& s) const noexcept
            {
                for (int c = 0; c < numChannels; ++c)
                    filter[c].reversed().store (s.channels[c].state);
            }

            // The sixteen steps from step first on, and the next sixteen's reads and
            // turns between them: channel c's while steps c * stepsPerChannelTurn on go.
            template <int c = 0>
            KESTRANE_ALWAYS_INLINE void sixteen (const TapSegment& s, int first, Phase phase, Phase nextPhase,
                                                 const Rows<numChannels>& rows, Rows<numChannels>& next) noexcept
            {
                if constexpr (c < numChannels)
                {
                    Vec turning[numTaps];
                    read (s, c, first + numTaps, nextPhase, turning);
                    stepsWhileTurning<c * stepsPerChannelTurn> (s, first, phase, rows, turning);
                    keep (turning, next[c]);
                    sixteen<c + 1> (s, first, phase, nextPhase, rows, next);
                }
            }

            // Steps firstStep on, a step of the turn before every few of them.
            template <int firstStep, int turnStep = 0>
            KESTRANE_ALWAYS_INLINE void stepsWhileTurning (const TapSegment& s, int first, Phase phase,
                                                           const Rows<numChannels>& rows, Vec (&turning)[numTaps]) noexcept
            {
                if constexpr (turnStep < Vec::numTransposeSteps)
                {
                    constexpr int perTurnStep = stepsPerChannelTurn / Vec::numTransposeSteps;
                    constexpr int from = firstStep + turnStep * perTurnStep;

                    Vec::template transposeStep<turnStep> (turning);
                    steps<from, from + perTurnStep> (s, first, phase, rows);
                    stepsWhileTurning<firstStep, turnStep + 1> (s, first, phase, rows, turning);
                }
            }

            // Steps from .. to - 1 of the sixteen that starts at step first.
            template <int from, int to>
            KESTRANE_ALWAYS_INLINE void steps (const TapSegment& s, int first, Phase phase, const Rows<numChannels>& rows) noexcept
            {
                KESTRANE_UNROLLED
                for (int j = from; j < to; ++j)
                    oneStep (s, first, phase, rows, j);
            }

            KESTRANE_ALWAYS_INLINE void oneStep (const TapSegment& s, int first, Phase phase, const Rows<numChannels>& rows, int j) noexcept
            {
                const auto working = mask (StaggeredPhases::workingLanes, phase, j);

                for (int c = 0; c < numChannels; ++c)
                {
                    const auto newer = rows[c][j];
                    const auto older = j == 0 ? newerBefore[c] : rows[c][j - 1];
                    const auto read = newer + fraction[c] * (older - newer);
                    filter[c] = Vec::addWhere (working, inputWeight * read, feedback * filter[c], filter[c]);

                    if (j == last)
                        newerBefore[c] = newer;

                    sum[c] = sum[c].towardLaneZero() + filter[c] * gain[c];
                }

                // Lane 0 holds the whole sum of sample first + j - 15, when that is one of the segment's.
                if (StaggeredPhases::completesSample.bits[phase][j] != 0)
                {
                    for (int c = 0; c < numChannels; ++c)
                        sum[c].storeLaneZero (s.channels[c].out + first + j - last);
                }
            }
        };
    };
}
