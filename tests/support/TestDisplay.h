#pragma once

#include <X11/Xlib.h>

// A connection to the test display, as a host's own window code would open
// it: nothing is set up on the display for the plug-in, which must work on a
// bare X server with no window manager as well as on a desktop.
class TestDisplay
{
public:
    TestDisplay()
        : display (XOpenDisplay (nullptr))
    {
    }

    ~TestDisplay()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    TestDisplay (const TestDisplay&) = delete;
    TestDisplay& operator= (const TestDisplay&) = delete;

    bool hasDisplay() const { return display != nullptr; }
    Display* getDisplay() const { return display; }

private:
    Display* display = nullptr;
};
