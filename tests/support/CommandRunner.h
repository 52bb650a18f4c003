/*
 * Starts a program with its output and error streams on two pipes, then reads both until they
 * close and waits for the exit status. Running holds the process ID and the pipes' read ends from
 * construction to finish(), which closes them, so a test may send signals in between. run() does
 * both steps at once.
 */
#pragma once

// Runs a program the way a shell would and collects what it printed, so that
// tests can check a command-line tool's output, messages and exit status.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace TestCommands
{
    struct Finished
    {
        // Stays -1 when the program could not be started.
        int exitCode = -1;  // the exit status, or 128 + signal if it was killed
        std::string out, err;
    };

    /** A started program; finish() waits for it. */
    class Running
    {
    public:
        explicit Running (const std::vector<std::string>& arguments)
        {
            if (pipe (outPipe) != 0 || pipe (errPipe) != 0)
                return;

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            // The write ends become the child's standard streams. The child then closes its copies
            // of the read ends, which belong to the parent.
            posix_spawn_file_actions_adddup2 (&actions, outPipe[1], STDOUT_FILENO);
            posix_spawn_file_actions_adddup2 (&actions, errPipe[1], STDERR_FILENO);
            posix_spawn_file_actions_addclose (&actions, outPipe[0]);
            posix_spawn_file_actions_addclose (&actions, errPipe[0]);

            std::vector<char*> argv;
            for (const auto& argument : arguments)
                argv.push_back (const_cast<char*> (argument.c_str()));
            argv.push_back (nullptr);

            // The program is looked up on PATH when its name has no slash. The list must hold at
            // least the program's name, as argv[0] is used unchecked.
            if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
                pid = -1;

            posix_spawn_file_actions_destroy (&actions);
            // The parent must drop its own write ends, or the pipes would stay open after the
            // child exits and finish() would wait for an end that never comes.
            close (outPipe[1]);
            close (errPipe[1]);
        }

        ~Running()
        {
            // Killing first keeps the destructor from waiting on a program that would not end by
            // itself; finish() then reaps it and closes the pipes.
            if (pid > 0 && ! finished)
                kill (pid, SIGKILL), finish();
        }

        bool started() const { return pid > 0; }

        void signal (int number) const
        {
            if (pid > 0)
                kill (pid, number);
        }

        Finished finish()
        {
            Finished result;
            pollfd fds[] = { { outPipe[0], POLLIN, 0 }, { errPipe[0], POLLIN, 0 } };
            std::string* sinks[] = { &result.out, &result.err };
            int open = 2;

            // Both pipes are served together, because a child blocked on a full error pipe would
            // never finish its output if that were read first.
            while (open > 0 && poll (fds, 2, -1) > 0)
            {
                for (int i = 0; i < 2; ++i)
                {
                    if (fds[i].fd < 0 || fds[i].revents == 0)
                        continue;

                    char chunk[4096];
                    const auto count = read (fds[i].fd, chunk, sizeof (chunk));

                    if (count > 0)
                        sinks[i]->append (chunk, (size_t) count);
                    else
                    {
                        close (fds[i].fd);
                        // poll() skips negative descriptors, so a finished stream is left out
                        // while the other is still read.
                        fds[i].fd = -1;
                        --open;
                    }
                }
            }

            int status = 0;
            // A program that returns 3 gives 3; one ended by SIGKILL, signal 9, gives 137.
            if (pid > 0 && waitpid (pid, &status, 0) == pid)
                result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);

            finished = true;
            return result;
        }

    private:
        pid_t pid = -1;
        int outPipe[2] = { -1, -1 }, errPipe[2] = { -1, -1 };
        bool finished = false;
    };

    inline Finished run (const std::vector<std::string>& arguments)
    {
        return Running (arguments).finish();
    }
}
