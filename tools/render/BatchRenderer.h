#pragma once

#include "RenderOptions.h"

#include <atomic>
#include <cstdio>
#include <vector>

class ProgressBar;

/** Renders many inputs into one folder (--out-dir), several at a time
    (--jobs, one per core by default).

    Each input is rendered by a kestrane-render of its own, started with that
    input and its output and the options the batch was given: one processor
    per job, and a file that fails, or hangs libsndfile, or crashes it, takes
    only itself down. Their lines come through here, one at a time, between
    redraws of the batch's one progress bar.
*/
class BatchRenderer
{
public:
    BatchRenderer (const RenderOptions& options, const juce::File& program);

    /** The outputs' names, checked before any work starts: an output that would
        overwrite an input, or two inputs with one output, is refused. Returns
        why the batch cannot start, or an empty string. */
    juce::String plan();

    /** Makes the folder if it is not there; returns why it cannot be made. */
    juce::String makeFolder() const;

    /** Renders every input; returns the exit status (0 all done, 1 some failed,
        2 the command line is wrong for the files, 130 interrupted). */
    int run (std::FILE* messages, ProgressBar& progressBar, const std::atomic<bool>& stopRequested);

    /** The variable that tells a render started by a batch where to report its
        progress: a file descriptor, to which it writes a percentage a line. */
    static constexpr const char* progressVariable = "KESTRANE_RENDER_PROGRESS_FD";

private:
    struct Job;

    /** How far the batch has come: the next input to start, and the renders
        finished and failed. */
    struct Tally
    {
        int next = 0, finished = 0, failed = 0;
        bool commandLineWrong = false;  // a render said so: start no more
    };

    juce::StringArray argumentsFor (int index) const;
    bool start (Job& job, int index);
    void startJobs (std::vector<Job>& running, Tally& tally, std::FILE* messages, const std::atomic<bool>& stopRequested);
    static void waitForLines (const std::vector<Job>& running);
    void readFrom (Job& job, std::FILE* messages, ProgressBar& progressBar);
    int collect (std::vector<Job>& running, Tally& tally, std::FILE* messages, ProgressBar& progressBar);
    void finish (const Job& job, Tally& tally, std::FILE* messages, ProgressBar& progressBar) const;
    int exitStatus (const Tally& tally, std::FILE* messages, const std::atomic<bool>& stopRequested) const;

    RenderOptions options;
    juce::File program;
    juce::Array<juce::File> outputs;
};
