// What an open window costs: starts the Standalone app on the current X
// display (Xvfb, or Xorg with the dummy driver: see
// scripts/measure-window-cpu.sh), waits for its window, and reads the
// process's CPU time over a stretch of seconds, at the window's default size
// and again at the editor's largest size. No audio device is opened, so the
// figure is the window's alone.
//
// Meanwhile it watches the window's pixels change through the X server's
// damage reports: each burst of damage is a frame reaching the display. From
// the frames' times it prints the frame rate and the frame intervals that
// stand for a refresh with no frame (a gap, about two periods or more) or a
// refresh with two (an interval under half a period), taking the period from
// the display's reported rate where it reports one.
//
//     KestraneWindowCpu path/to/Kestrane [seconds]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "NamedWindow.h"
#include "TestDisplay.h"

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

    using Clock = std::chrono::steady_clock;

    /** Damage on a window, one event per change of its pixels. */
    class DamageWatch
    {
    public:
        DamageWatch (Display* displayToUse, Window window)
            : display (displayToUse)
        {
            // The extension is asked for first: Xlib learns its event codes then.
            int errorBase = 0;
            XDamageQueryExtension (display, &eventBase, &errorBase);
            damage = XDamageCreate (display, window, XDamageReportRawRectangles);
            XSync (display, False);
        }

        ~DamageWatch()
        {
            XDamageDestroy (display, damage);
            XSync (display, False);
        }

        /** Waits until the deadline, collecting the times at which frames
            arrived: damage reports closer than 4 ms belong to one frame.
        */
        std::vector<double> frameTimes (Clock::time_point deadline)
        {
            constexpr double sameFrameSeconds = 0.004;
            std::vector<double> frames;
            const auto start = Clock::now();

            for (;;)
            {
                while (XPending (display) > 0)
                {
                    XEvent event;
                    XNextEvent (display, &event);
                    if (event.type != eventBase + XDamageNotify)
                        continue;

                    const auto now = std::chrono::duration<double> (Clock::now() - start).count();
                    if (frames.empty() || now - frames.back() > sameFrameSeconds)
                        frames.push_back (now);
                    else
                        frames.back() = now;
                }

                const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
                if (left <= 0)
                    return frames;

                pollfd connection { ConnectionNumber (display), POLLIN, 0 };
                poll (&connection, 1, (int) std::min<long long> (left, 100));
            }
        }

    private:
        Display* display;
        Damage damage = 0;
        int eventBase = 0;
    };

    /** Announces the whole screen as the work area, as a desktop's window
        manager does (the test displays run none): the framework only reads
        the displays' modes, and so their refresh rates, where it is announced.
    */
    void announceWorkArea (Display* display)
    {
        const auto root = DefaultRootWindow (display);
        const auto workArea = XInternAtom (display, "_NET_WORKAREA", False);
        const long area[] = { 0, 0, DisplayWidth (display, DefaultScreen (display)), DisplayHeight (display, DefaultScreen (display)) };
        XChangeProperty (display, root, workArea, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (area), 4);
        XSync (display, False);
    }

    /** The refresh rate the display reports for its current mode, or 0 if none. */
    double reportedRefreshRate (Display* display)
    {
        int eventBase = 0, errorBase = 0;
        if (! XRRQueryExtension (display, &eventBase, &errorBase))
            return 0.0;

        auto* configuration = XRRGetScreenInfo (display, DefaultRootWindow (display));
        if (configuration == nullptr)
            return 0.0;

        const auto rate = XRRConfigCurrentRate (configuration);
        XRRFreeScreenConfigInfo (configuration);
        return (double) rate;
    }

    void printFrames (const std::vector<double>& frames, double seconds, double displayRateHz)
    {
        if (frames.size() < 3)
        {
            std::printf ("    frames: %zu in %.0f s\n", frames.size(), seconds);
            return;
        }

        std::vector<double> intervals;
        for (size_t i = 1; i < frames.size(); ++i)
            intervals.push_back (frames[i] - frames[i - 1]);

        auto sorted = intervals;
        std::sort (sorted.begin(), sorted.end());
        const auto median = sorted[sorted.size() / 2];

        const auto count = [&] (double period, int& gaps, int& doubles)
        {
            gaps = doubles = 0;
            for (const auto interval : intervals)
            {
                gaps += interval > 1.5 * period ? (int) std::lround (interval / period) - 1 : 0;
                doubles += interval < 0.5 * period ? 1 : 0;
            }
        };

        int gaps = 0, doubles = 0;
        count (median, gaps, doubles);
        std::printf ("    frames: %.1f a second, median interval %.2f ms; against it, %d refreshes without a frame, %d with two\n",
                     (double) intervals.size() / (frames.back() - frames.front()), 1000.0 * median, gaps, doubles);

        if (displayRateHz > 0.0)
        {
            count (1.0 / displayRateHz, gaps, doubles);
            std::printf ("    against the display's %.0f Hz: %d refreshes without a frame, %d with two\n", displayRateHz, gaps, doubles);
        }
    }

    /** CPU of the process while the frames reaching its window are counted. */
    void measure (pid_t pid, Display* display, Window window, int seconds, double displayRateHz)
    {
        DamageWatch damage (display, window);
        const auto startCpu = cpuSeconds (pid);
        const auto start = Clock::now();
        const auto frames = damage.frameTimes (start + std::chrono::seconds (seconds));
        const auto wall = std::chrono::duration<double> (Clock::now() - start).count();

        std::printf ("    CPU: %.2f %% of one core over %d s\n", 100.0 * (cpuSeconds (pid) - startCpu) / wall, seconds);
        printFrames (frames, wall, displayRateHz);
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
    TestDisplay testDisplay;

    if (! testDisplay.hasDisplay())
    {
        std::cerr << "no X display: run under Xvfb\n";
        return 1;
    }

    auto* display = testDisplay.getDisplay();
    announceWorkArea (display);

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

    const auto displayRateHz = reportedRefreshRate (display);
    if (displayRateHz > 0.0)
        std::printf ("display: %.0f Hz\n", displayRateHz);
    else
        std::printf ("display: reports no refresh rate\n");

    // Let the window settle (first layout, fonts, the cloud).
    std::this_thread::sleep_for (std::chrono::seconds (2));
    int width = 0, height = 0;
    windowSize (display, window, width, height);
    std::printf ("window %dx%d (editor %dx%d)\n", width, height, defaultEditorWidth, defaultEditorHeight);
    measure (app, display, window, seconds, displayRateHz);

    // The window's frame around the editor stays the same when it grows.
    XResizeWindow (display, window, (unsigned) (width - defaultEditorWidth + largestEditorWidth),
                   (unsigned) (height - defaultEditorHeight + largestEditorHeight));
    XSync (display, False);
    std::this_thread::sleep_for (std::chrono::seconds (2));
    windowSize (display, window, width, height);
    std::printf ("window %dx%d (editor %dx%d)\n", width, height, largestEditorWidth, largestEditorHeight);
    measure (app, display, window, seconds, displayRateHz);

    kill (app, SIGTERM);
    waitpid (app, &status, 0);
    return 0;
}
