// What an open window costs: starts the Standalone app on the current X
// display (run it under Xvfb, see scripts/measure-window-cpu.sh), waits for
// its window, and reads the process's CPU time over a stretch of seconds, at
// the window's default size and again at the editor's largest size. No audio
// device is opened, so the figure is the window's alone.
//
//     KestraneWindowCpu path/to/Kestrane [seconds]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "NamedWindow.h"
#include "WindowManagerAtoms.h"

namespace
{
    constexpr int largestEditorWidth = 1200, largestEditorHeight = 800;
    constexpr int defaultEditorWidth = 760, defaultEditorHeight = 380;

    /** User plus system CPU time of a process, in seconds. */
    double cpuSeconds (pid_t pid)
    {
        std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
        std::string line;
        std::getline (stat, line);

        // Fields after the command name, which is in parentheses and may hold spaces.
        std::istringstream fields (line.substr (line.rfind (')') + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;

        for (int index = 3; fields >> field; ++index)
        {
            if (index == 14)
                utime = std::stoull (field);
            if (index == 15)
            {
                stime = std::stoull (field);
                break;
            }
        }

        return (double) (utime + stime) / (double) sysconf (_SC_CLK_TCK);
    }

    double percentOfACore (pid_t pid, int seconds)
    {
        const auto startCpu = cpuSeconds (pid);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for (std::chrono::seconds (seconds));
        const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        return 100.0 * (cpuSeconds (pid) - startCpu) / wall;
    }

    void windowSize (Display* display, Window window, int& width, int& height)
    {
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, window, &attributes);
        width = attributes.width;
        height = attributes.height;
    }
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: KestraneWindowCpu path/to/Kestrane [seconds]\n";
        return 2;
    }

    const int seconds = argc > 2 ? std::atoi (argv[2]) : 10;
    WindowManagerAtoms atoms;

    if (! atoms.hasDisplay())
    {
        std::cerr << "no X display: run under Xvfb\n";
        return 1;
    }

    auto* display = atoms.getDisplay();

    // A home of its own: the app starts at the default window size, with no
    // saved audio device.
    char home[] = "/tmp/kestrane-window-cpu-XXXXXX";
    if (mkdtemp (home) == nullptr)
        return 1;

    const pid_t app = fork();
    if (app == 0)
    {
        setenv ("HOME", home, 1);
        execl (argv[1], argv[1], (char*) nullptr);
        _exit (127);
    }

    Window window = 0;
    for (int tries = 0; tries < 200 && window == 0; ++tries)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        window = KestraneTest::findWindowNamed (display, "Kestrane");
    }

    int status = 0;
    if (window == 0)
    {
        std::cerr << "no window named Kestrane appeared\n";
        kill (app, SIGTERM);
        waitpid (app, &status, 0);
        return 1;
    }

    // Let the window settle (first layout, fonts, the cloud).
    std::this_thread::sleep_for (std::chrono::seconds (2));
    int width = 0, height = 0;
    windowSize (display, window, width, height);
    std::printf ("window %dx%d (editor %dx%d): %.2f %% of one core over %d s\n", width, height,
                 defaultEditorWidth, defaultEditorHeight, percentOfACore (app, seconds), seconds);

    // The window's frame around the editor stays the same when it grows.
    XResizeWindow (display, window, (unsigned) (width - defaultEditorWidth + largestEditorWidth),
                   (unsigned) (height - defaultEditorHeight + largestEditorHeight));
    XSync (display, False);
    std::this_thread::sleep_for (std::chrono::seconds (2));
    windowSize (display, window, width, height);
    std::printf ("window %dx%d (editor %dx%d): %.2f %% of one core over %d s\n", width, height,
                 largestEditorWidth, largestEditorHeight, percentOfACore (app, seconds), seconds);

    kill (app, SIGTERM);
    waitpid (app, &status, 0);
    return 0;
}
