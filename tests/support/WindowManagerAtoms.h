#pragma once

#include <X11/Xlib.h>

// With no window manager on the display (a bare Xvfb), the framework asks
// for its window-manager atoms "only if they exist", gets none and sends
// an X request with atom 0, which ends the process. Creating the atoms as
// any window manager would lets windows open. The connection stays open
// for the test, since the server drops its atoms when its last client goes.
class WindowManagerAtoms
{
public:
    WindowManagerAtoms()
    {
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;

        for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                            "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                            "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_ALLOWED_ACTIONS",
                            "_NET_WM_MOVERESIZE", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS" })
            XInternAtom (display, name, False);

        XSync (display, False);
    }

    ~WindowManagerAtoms()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool hasDisplay() const { return display != nullptr; }
    Display* getDisplay() const { return display; }

private:
    Display* display = nullptr;
};
