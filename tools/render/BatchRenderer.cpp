/*
 * Runs one child process for each input and brings their messages and progress together in one
 * terminal. plan() has to come before run(), since it fills the list of outputs that
 * argumentsFor() reads by input number. run() then circles through the same steps until no child
 * is left: start children up to the job limit, wait on their pipes, read what has come, and reap
 * those whose two pipes have both ended. The Tally passes through these steps and settles the exit
 * status.
 */
#include "BatchRenderer.h"

#include "AudioFiles.h"
#include "ProgressBar.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace
{
    /** Where a render started by the batch writes its progress. */
    constexpr int progressDescriptor = 3;

    // Different paths can lead to one file through a link, so device and inode are compared where
    // the paths differ. A file that does not exist yet fails stat and counts as different.
    bool sameFile (const juce::File& a, const juce::File& b)
    {
        if (a == b)
            return true;

        struct stat first
        {
        }, second {};
        return stat (a.getFullPathName().toRawUTF8(), &first) == 0 && stat (b.getFullPathName().toRawUTF8(), &second) == 0
               && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    }

    /** A file name as typed, made safe to follow other arguments. */
    juce::String asArgument (const juce::String& name)
    {
        // A file typed as "-take.wav" becomes "./-take.wav", which the child cannot take for an
        // option.
        return name.startsWithChar ('-') ? "./" + name : name;
    }
}

// A plain value that the vector copies and moves: it does not close its descriptors when it goes.
// The drain step in readFrom() does, and a job leaves the list only when both are -1.
struct BatchRenderer::Job
{
    pid_t pid = -1;
    int index = 0;
    int progressFrom = -1, messagesFrom = -1;  // the pipes' reading ends; -1 once they end
    int percent = 0;
    std::string progressText, messageText;  // what has come of a line so far
};

BatchRenderer::BatchRenderer (const RenderOptions& optionsToUse, const juce::File& programToRun)
    : options (optionsToUse),
      program (programToRun)
{
}

juce::String BatchRenderer::plan()
{
    const auto* type = options.outputType.isNotEmpty() ? AudioFiles::outputFormatNamed (options.outputType) : nullptr;

    for (int i = 0; i < options.inputs.size(); ++i)
    {
        const auto& input = options.inputs.getReference (i);
        const auto extension = type != nullptr ? juce::String (type->extensions.front()) : input.getFileExtension();

        if (type == nullptr && AudioFiles::outputFormatFor (input) == nullptr)
            return options.inputNames[i] + ": its extension names no format kestrane-render writes; give the outputs' with --type NAME ("
                   + AudioFiles::typeNameList() + ")";

        outputs.add (options.outputDirectory.getChildFile (input.getFileNameWithoutExtension() + extension));
    }

    for (int i = 0; i < outputs.size(); ++i)
    {
        // Compared with all the inputs, not just its own, because one render could replace a file
        // that another has still to read.
        for (int k = 0; k < options.inputs.size(); ++k)
            if (sameFile (outputs[i], options.inputs[k]))
                return options.inputNames[i] + ": its output " + outputs[i].getFullPathName() + " would overwrite " + options.inputNames[k]
                       + "; choose another --out-dir or --type";

        // The outputs may not exist yet, so their paths are compared. "a/take.wav" and
        // "b/take.wav" meet here, as do "take.wav" and "take.flac" when the type is wav.
        for (int k = 0; k < i; ++k)
            if (outputs[k] == outputs[i])
                return options.inputNames[k] + " and " + options.inputNames[i] + " would both be rendered into "
                       + outputs[i].getFullPathName() + "; render them into different folders";
    }

    return {};
}

juce::String BatchRenderer::makeFolder() const
{
    if (options.outputDirectory.isDirectory() || options.outputDirectory.createDirectory())
        return {};

    return "cannot create " + options.outputDirectoryName;
}

juce::StringArray BatchRenderer::argumentsFor (int index) const
{
    auto arguments = options.argumentsBeforeInput;
    arguments.add (asArgument (options.inputNames[index]));
    // A typed "out/" and "out" both give "out/take.wav", and "/" still gives "/take.wav". Relative
    // names work because the child inherits this working directory.
    arguments.add (asArgument (options.outputDirectoryName.trimCharactersAtEnd ("/") + "/" + outputs[index].getFileName()));
    arguments.addArray (options.argumentsAfterInput);
    return arguments;
}

bool BatchRenderer::start (Job& job, int index)
{
    int progress[2], messages[2];

    // End of file comes on a pipe when the last copy of its writing end closes, so close-on-exec
    // keeps these descriptors out of other children.
    if (pipe2 (progress, O_CLOEXEC) != 0)
        return false;

    if (pipe2 (messages, O_CLOEXEC) != 0)
    {
        close (progress[0]);
        close (progress[1]);
        return false;
    }

    std::vector<std::string> texts { program.getFullPathName().toStdString() };
    for (const auto& argument : argumentsFor (index))
        texts.push_back (argument.toStdString());

    // The pointers are taken once texts is complete: adding a string later could move the others
    // and leave these dangling.
    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back (text.data());
    argv.push_back (nullptr);

    // A variable inherited from an outer batch is left out, so the child sees just this one, with
    // the descriptor set up below.
    std::vector<std::string> environment { std::string (progressVariable) + "=" + std::to_string (progressDescriptor) };
    for (auto** variable = environ; *variable != nullptr; ++variable)
        if (! juce::String (*variable).startsWith (juce::String (progressVariable) + "="))
            environment.emplace_back (*variable);

    std::vector<char*> envp;
    for (auto& text : environment)
        envp.push_back (text.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, messages[1], STDERR_FILENO);
    // A copy made by dup2 does not carry close-on-exec, so descriptors 2 and 3 stay open in the
    // child while the originals close.
    posix_spawn_file_actions_adddup2 (&actions, progress[1], progressDescriptor);

    const auto spawned = posix_spawn (&job.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    // Without this the parent would hold the writing ends itself, and the pipes would never report
    // their end.
    close (progress[1]);
    close (messages[1]);

    if (spawned != 0)
    {
        close (progress[0]);
        close (messages[0]);
        return false;
    }

    job.index = index;
    job.progressFrom = progress[0];
    job.messagesFrom = messages[0];
    return true;
}

void BatchRenderer::readFrom (Job& job, std::FILE* messages, ProgressBar& progressBar)
{
    // One read takes at most 4096 bytes, so a talkative child cannot hold up the others; the rest
    // waits for the next round. An interrupted read leaves the descriptor open, while end of file
    // or another error closes it and sets -1.
    const auto drain = [] (int& descriptor, std::string& text)
    {
        char buffer[4096];
        const auto got = read (descriptor, buffer, sizeof (buffer));

        if (got > 0)
            text.append (buffer, (size_t) got);
        else if (got == 0 || errno != EINTR)
        {
            close (descriptor);
            descriptor = -1;
        }
    };

    pollfd ends[2] { { job.progressFrom, POLLIN, 0 }, { job.messagesFrom, POLLIN, 0 } };

    if (poll (ends, 2, 0) <= 0)
        return;

    // Any event counts, not just POLLIN, since a closed pipe may report only POLLHUP and the read
    // is what finds its end.
    if (job.progressFrom >= 0 && ends[0].revents != 0)
        drain (job.progressFrom, job.progressText);

    if (job.messagesFrom >= 0 && ends[1].revents != 0)
        drain (job.messagesFrom, job.messageText);

    // The newest complete line wins: "41\n42\n4" sets 42 and leaves "4" for the bytes still to
    // come.
    for (size_t end; (end = job.progressText.find ('\n')) != std::string::npos; job.progressText.erase (0, end + 1))
        job.percent = std::atoi (job.progressText.substr (0, end).c_str());

    // A render's lines pass through whole, with the bar put back after them.
    for (size_t end; (end = job.messageText.find ('\n')) != std::string::npos; job.messageText.erase (0, end + 1))
    {
        progressBar.clear();
        std::fwrite (job.messageText.data(), 1, end + 1, messages);
        std::fflush (messages);
    }
}

int BatchRenderer::run (std::FILE* messages, ProgressBar& progressBar, const std::atomic<bool>& stopRequested)
{
    std::vector<Job> running;
    Tally tally;
    bool stopsSent = false;

    for (;;)
    {
        startJobs (running, tally, messages, stopRequested);

        if (running.empty())
            break;

        // Sent once, as startJobs() adds no job after the flag is set. The loop goes on until the
        // children have ended, so they are still reaped, and their pids stay theirs until finish()
        // waits for them.
        if (stopRequested.load() && ! std::exchange (stopsSent, true))
            for (const auto& job : running)
                kill (job.pid, SIGTERM);

        waitForLines (running);
        const auto percents = collect (running, tally, messages, progressBar);
        // With 4 inputs, one finished and two at 50 and 30, this is (100 + 80) / 400 = 0.45.
        progressBar.show ((tally.finished * 100.0 + percents) / (options.inputs.size() * 100.0));
    }

    progressBar.finish();
    return exitStatus (tally, messages, stopRequested);
}

void BatchRenderer::startJobs (std::vector<Job>& running, Tally& tally, std::FILE* messages, const std::atomic<bool>& stopRequested)
{
    const auto jobs = options.jobs > 0 ? options.jobs : juce::SystemStats::getNumCpus();

    while (! tally.commandLineWrong && ! stopRequested.load() && tally.next < options.inputs.size() && (int) running.size() < jobs)
    {
        Job job;

        if (start (job, tally.next))
            running.push_back (job);
        else
        {
            std::fprintf (messages, "kestrane-render: cannot start a render of %s: %s\n", options.inputNames[tally.next].toRawUTF8(), std::strerror (errno));
            ++tally.failed;
            ++tally.finished;
        }

        ++tally.next;
    }
}

void BatchRenderer::waitForLines (const std::vector<Job>& running)
{
    std::vector<pollfd> ends;
    for (const auto& job : running)
        for (const auto descriptor : { job.progressFrom, job.messagesFrom })
            if (descriptor >= 0)
                ends.push_back ({ descriptor, POLLIN, 0 });

    // The 200 ms limit lets run() notice a stop request while the children are silent. The result
    // is not needed, as readFrom() polls each job again.
    poll (ends.data(), (nfds_t) ends.size(), 200);
}

int BatchRenderer::collect (std::vector<Job>& running, Tally& tally, std::FILE* messages, ProgressBar& progressBar)
{
    int percents = 0;

    for (auto job = running.begin(); job != running.end();)
    {
        readFrom (*job, messages, progressBar);

        // A child is done when both pipes have ended, so what it wrote is read before it is
        // reaped.
        if (job->progressFrom >= 0 || job->messagesFrom >= 0)
        {
            percents += job->percent;
            ++job;
            continue;
        }

        finish (*job, tally, messages, progressBar);
        job = running.erase (job);
    }

    return percents;
}

void BatchRenderer::finish (const Job& job, Tally& tally, std::FILE* messages, ProgressBar& progressBar) const
{
    int status = 0;
    while (waitpid (job.pid, &status, 0) < 0 && errno == EINTR)
    {
    }

    if (WIFSIGNALED (status))
    {
        progressBar.clear();
        std::fprintf (messages, "kestrane-render: %s: the render stopped on signal %d; no output\n",
                      options.inputNames[job.index].toRawUTF8(), WTERMSIG (status));
    }

    const auto exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 1;
    tally.failed += exitCode != 0 ? 1 : 0;
    tally.commandLineWrong = tally.commandLineWrong || exitCode == 2;
    ++tally.finished;
}

int BatchRenderer::exitStatus (const Tally& tally, std::FILE* messages, const std::atomic<bool>& stopRequested) const
{
    // An interruption outranks the rest, and a wrong command line outranks failures.
    if (stopRequested.load())
        return 130;

    if (tally.commandLineWrong)
        return 2;

    if (tally.failed > 0)
    {
        std::fprintf (messages, "kestrane-render: %d of %d files failed\n", tally.failed, options.inputs.size());
        return 1;
    }

    return 0;
}
