// kestrane-render: runs the Kestrane room effect over an audio file.
// See RenderOptions::helpText() or `kestrane-render --help`.

#include "BatchRenderer.h"
#include "OfflineRenderer.h"
#include "ProgressBar.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <unistd.h>
#include <utility>

namespace
{
    std::atomic<bool> stopRequested { false };
    static_assert (std::atomic<bool>::is_always_lock_free, "set from a signal handler");

    extern "C" void requestStop (int)
    {
        stopRequested.store (true);
    }

    int exitCodeFor (OfflineRenderer::Outcome outcome)
    {
        switch (outcome)
        {
            case OfflineRenderer::Outcome::done: return 0;
            case OfflineRenderer::Outcome::fileProblem: return 1;
            case OfflineRenderer::Outcome::badSettings: return 2;
            case OfflineRenderer::Outcome::interrupted: return 130;
        }

        return 1;
    }

    /** Where kestrane-render's own messages go: standard error as it was given. */
    std::FILE* messages = stderr;

    int complain (const juce::String& message, int exitCode)
    {
        std::fprintf (messages, "kestrane-render: %s\n", message.toRawUTF8());
        std::fflush (messages);
        return exitCode;
    }

#if defined(__has_feature)
    #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
        #define KESTRANE_SANITIZED_BUILD 1
    #endif
#endif

    /** The decoders inside libsndfile write notes of their own on standard
        error (mpg123 on a damaged MP3: "Note: Illegal Audio-MPEG-Header ...");
        kestrane-render says one line, so theirs go to /dev/null and its own
        to a copy of standard error. A sanitizer build keeps standard error
        for the sanitizer's reports.
    */
    void silenceLibraries()
    {
#ifndef KESTRANE_SANITIZED_BUILD
        const auto own = dup (STDERR_FILENO);
        const auto nowhere = open ("/dev/null", O_WRONLY | O_CLOEXEC);

        if (own < 0 || nowhere < 0)
            return;

        if (auto* stream = fdopen (own, "w"); stream != nullptr && dup2 (nowhere, STDERR_FILENO) >= 0)
        {
            std::setvbuf (stream, nullptr, _IONBF, 0);  // unbuffered, as standard error is
            messages = stream;
        }

        close (nowhere);
#endif
    }

    /** libsndfile 1.2.0 can loop forever on a damaged header (a 1.8 KB WAV whose
        LIST and bext chunks overlap, found by the audio-input fuzzer), deaf to
        Ctrl-C. A header takes milliseconds to read, so if the first block has
        not been rendered this many seconds after the start, the program says
        so in one line and exits with 1; nothing has been written by then.
    */
    constexpr unsigned int headerSeconds = 5;
    char headerMessage[512] = {};
    int headerMessageLength = 0;

    extern "C" void headerTooSlow (int)
    {
        [[maybe_unused]] const auto written = write (fileno (messages), headerMessage, (size_t) headerMessageLength);
        _exit (1);
    }

    void watchHeader (const juce::String& inputName)
    {
        const auto text = "kestrane-render: cannot read " + inputName + ": libsndfile did not finish reading its header within "
                          + juce::String (headerSeconds) + " s (the file is damaged)\n";
        headerMessageLength = std::min ((int) sizeof (headerMessage), (int) text.getNumBytesAsUTF8());
        std::memcpy (headerMessage, text.toRawUTF8(), (size_t) headerMessageLength);
        std::signal (SIGALRM, headerTooSlow);
        alarm (headerSeconds);
    }

    // Files shorter than this render too quickly for a bar to mean anything.
    constexpr double shortestFileWithProgress = 5.0;

    /** Where a batch that started this render wants its progress, or -1. */
    int progressReportDescriptor()
    {
        const auto* variable = std::getenv (BatchRenderer::progressVariable);
        return variable != nullptr ? std::atoi (variable) : -1;
    }

    /** Tells the batch the percentage done, when it moves. */
    void reportProgress (int descriptor, double fraction)
    {
        static int reported = -1;
        const auto percent = (int) (fraction * 100.0);

        if (descriptor < 0 || percent == std::exchange (reported, percent))
            return;

        const auto line = std::to_string (percent) + "\n";
        [[maybe_unused]] const auto written = write (descriptor, line.data(), line.size());
    }

    int renderBatch (const RenderOptions& options)
    {
        BatchRenderer batch (options, juce::File::getSpecialLocation (juce::File::currentExecutableFile));

        if (auto problem = batch.plan(); problem.isNotEmpty())
            return complain (problem, 2);

        if (auto problem = batch.makeFolder(); problem.isNotEmpty())
            return complain (problem, 1);

        ProgressBar progressBar (messages, isatty (fileno (messages)) != 0);
        return batch.run (messages, progressBar, stopRequested);
    }

    int renderOne (const RenderOptions& options)
    {
        ProgressBar progressBar (messages, isatty (fileno (messages)) != 0);
        OfflineRenderer renderer (options);
        const auto batchProgress = progressReportDescriptor();

        // Standard input may take its time to come: only files are watched.
        bool watching = ! options.readsStandardInput();
        if (watching)
            watchHeader (options.inputName);

        const auto result = renderer.run ([&progressBar, &watching, batchProgress] (double fraction, double seconds)
                                          {
                                              if (std::exchange (watching, false))
                                                  alarm (0);  // the header has been read
                                              reportProgress (batchProgress, fraction);
                                              if (seconds > shortestFileWithProgress)
                                                  progressBar.show (fraction); },
                                          stopRequested,
                                          [] (const juce::String& warning)
                                          {
                                              std::fprintf (messages, "kestrane-render: warning: %s\n", warning.toRawUTF8());
                                              std::fflush (messages);
                                          });
        alarm (0);
        progressBar.finish();

        if (result.outcome != OfflineRenderer::Outcome::done)
            return complain (result.message, exitCodeFor (result.outcome));

        return 0;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::CharPointer_UTF8 (argv[i]));

    RenderOptions options;

    if (auto problem = RenderOptions::parse (arguments, juce::File::getCurrentWorkingDirectory(), options); problem.isNotEmpty())
        return complain (problem, 2);

    if (options.showHelp)
    {
        std::cout << RenderOptions::helpText();
        return 0;
    }

    if (options.showVersion)
    {
        std::cout << JucePlugin_VersionString << std::endl;
        return 0;
    }

    silenceLibraries();
    std::signal (SIGINT, requestStop);
    std::signal (SIGTERM, requestStop);
    // A reader of standard output that goes away makes a write fail, said in
    // one line, instead of ending the program without a word.
    std::signal (SIGPIPE, SIG_IGN);

    if (options.isBatch())
        return renderBatch (options);

    return renderOne (options);
}
