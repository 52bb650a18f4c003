#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <vector>

// Finding a program's windows on a shared test display: by title, or the
// menus and tooltips it shows.

namespace KestraneTest
{
    namespace detail
    {
        using ErrorHandler = int (*) (Display*, XErrorEvent*);

        inline ErrorHandler& handlerBeforeTheWalk()
        {
            static ErrorHandler handler = nullptr;
            return handler;
        }

        // Other programs' windows may close between listing them and asking for
        // their names; Xlib's default handler would end the process for that.
        inline int ignoreVanishedWindows (Display* display, XErrorEvent* error)
        {
            if (error->error_code == BadWindow || handlerBeforeTheWalk() == nullptr)
                return 0;

            return handlerBeforeTheWalk() (display, error);
        }

        inline Window findBelow (Display* display, Window window, const char* name)
        {
            // The framework stores titles as UTF-8, which XFetchName does not read.
            XTextProperty title {};
            const bool matches = XGetWMName (display, window, &title) != 0 && title.value != nullptr
                                 && std::strcmp (reinterpret_cast<const char*> (title.value), name) == 0;
            if (title.value != nullptr)
                XFree (title.value);

            if (matches)
                return window;

            Window root, parent, *children = nullptr, found = 0;
            unsigned int count = 0;

            if (XQueryTree (display, window, &root, &parent, &children, &count) != 0)
            {
                for (unsigned int i = 0; i < count && found == 0; ++i)
                    found = findBelow (display, children[i], name);

                if (children != nullptr)
                    XFree (children);
            }

            return found;
        }
    }

    /** Where the display shows windows that bypass the window manager (popup
        menus, tooltips), bottom to top. */
    inline std::vector<XRectangle> unmanagedWindows (Display* display)
    {
        std::vector<XRectangle> areas;
        detail::handlerBeforeTheWalk() = XSetErrorHandler (detail::ignoreVanishedWindows);

        Window root, parent, *children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count; ++i)
            {
                XWindowAttributes attributes {};
                if (XGetWindowAttributes (display, children[i], &attributes) != 0
                    && attributes.override_redirect && attributes.map_state == IsViewable)
                    areas.push_back ({ (short) attributes.x, (short) attributes.y,
                                       (unsigned short) attributes.width, (unsigned short) attributes.height });
            }

            if (children != nullptr)
                XFree (children);
        }

        XSync (display, False);
        XSetErrorHandler (detail::handlerBeforeTheWalk());
        return areas;
    }

    /** The first window titled `name` on the display, or 0. */
    inline Window findWindowNamed (Display* display, const char* name)
    {
        detail::handlerBeforeTheWalk() = XSetErrorHandler (detail::ignoreVanishedWindows);
        const auto found = detail::findBelow (display, DefaultRootWindow (display), name);
        XSync (display, False);  // errors of the walk arrive while the handler is still in place
        XSetErrorHandler (detail::handlerBeforeTheWalk());
        return found;
    }
}
