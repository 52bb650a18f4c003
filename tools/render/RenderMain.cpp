// kestrane-render: runs the Kestrane room effect over a WAV, AIFF or FLAC file.
// See RenderOptions::helpText() or `kestrane-render --help`.

#include "OfflineRenderer.h"
#include "ProgressBar.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <csignal>
#include <iostream>
#include <unistd.h>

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

    int complain (const juce::String& message, int exitCode)
    {
        std::cerr << "kestrane-render: " << message << std::endl;
        return exitCode;
    }

    // Files shorter than this render too quickly for a bar to mean anything.
    constexpr double shortestFileWithProgress = 5.0;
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

    std::signal (SIGINT, requestStop);
    std::signal (SIGTERM, requestStop);

    ProgressBar progressBar (stderr, isatty (STDERR_FILENO) != 0);
    OfflineRenderer renderer (options);

    const auto result = renderer.run ([&progressBar] (double fraction, double seconds)
                                      {
                                          if (seconds > shortestFileWithProgress)
                                              progressBar.show (fraction); },
                                      stopRequested,
                                      [] (const juce::String& warning)
                                      {
                                          std::cerr << "kestrane-render: warning: " << warning << std::endl;
                                      });
    progressBar.finish();

    if (result.outcome != OfflineRenderer::Outcome::done)
        return complain (result.message, exitCodeFor (result.outcome));

    return 0;
}
