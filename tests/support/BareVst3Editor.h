#pragma once

// The module's editor opened as a bare VST3 host opens it: the controller's
// view, attached to an X11 window of this host's on the given display, with a
// frame that is the host's run loop (IRunLoop): the plug-in registers its file
// descriptors and timers there, and serve() calls them back on this thread,
// the host's UI thread, as a host's event loop does. Include after the JUCE
// and VST3 headers: Xlib defines macros with common names.

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include <pluginterfaces/gui/iplugview.h>
#pragma GCC diagnostic pop

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <poll.h>
#include <vector>

namespace KestraneHost
{
    class BareVst3RunLoop : public Steinberg::IPlugFrame
        , public Steinberg::Linux::IRunLoop
    {
    public:
        BareVst3RunLoop() = default;
        virtual ~BareVst3RunLoop() = default;

        /** Serves the plug-in's file descriptors and timers for this long. */
        void serve (std::chrono::milliseconds duration)
        {
            using Clock = std::chrono::steady_clock;
            const auto end = Clock::now() + duration;

            while (Clock::now() < end)
            {
                std::vector<pollfd> fds;
                for (const auto& h : handlers)
                    fds.push_back ({ h.fd, POLLIN, 0 });

                poll (fds.data(), (nfds_t) fds.size(), 2);

                // Handlers and timers may come and go inside a callback: each is
                // looked for again before it is called.
                for (const auto& fd : fds)
                    if ((fd.revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                        if (auto* handler = handlerFor (fd.fd))
                            handler->onFDIsSet (fd.fd);

                const auto now = Clock::now();
                for (auto* timer : dueTimers (now))
                    timer->onTimer();
            }
        }

        Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override
        {
            return view->onSize (newSize);
        }

        Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler, Steinberg::Linux::FileDescriptor fd) override
        {
            handlers.push_back ({ handler, fd });
            return Steinberg::kResultOk;
        }

        Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override
        {
            handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [handler] (const Handler& h)
                                            { return h.handler == handler; }),
                            handlers.end());
            return Steinberg::kResultOk;
        }

        Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler* handler, Steinberg::Linux::TimerInterval milliseconds) override
        {
            timers.push_back ({ handler, std::chrono::milliseconds ((long) milliseconds), std::chrono::steady_clock::now() });
            return Steinberg::kResultOk;
        }

        Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler* handler) override
        {
            timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (const Timer& t)
                                          { return t.handler == handler; }),
                          timers.end());
            return Steinberg::kResultOk;
        }

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
        {
            if (Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::Linux::IRunLoop::iid))
            {
                *obj = static_cast<Steinberg::Linux::IRunLoop*> (this);
                return Steinberg::kResultOk;
            }

            if (Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::IPlugFrame::iid)
                || Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::FUnknown::iid))
            {
                *obj = static_cast<Steinberg::IPlugFrame*> (this);
                return Steinberg::kResultOk;
            }

            *obj = nullptr;
            return Steinberg::kNoInterface;
        }

        // Owned by the test, which outlives the view.
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

    private:
        struct Handler
        {
            Steinberg::Linux::IEventHandler* handler;
            int fd;
        };

        struct Timer
        {
            Steinberg::Linux::ITimerHandler* handler;
            std::chrono::milliseconds interval;
            std::chrono::steady_clock::time_point last;
        };

        Steinberg::Linux::IEventHandler* handlerFor (int fd) const
        {
            for (const auto& h : handlers)
                if (h.fd == fd)
                    return h.handler;
            return nullptr;
        }

        std::vector<Steinberg::Linux::ITimerHandler*> dueTimers (std::chrono::steady_clock::time_point now)
        {
            std::vector<Steinberg::Linux::ITimerHandler*> due;
            for (auto& t : timers)
                if (now - t.last >= t.interval)
                    due.push_back (t.handler), t.last = now;
            return due;
        }

        std::vector<Handler> handlers;
        std::vector<Timer> timers;
    };

    /** The controller's editor in a window of this host's, open while the object lives. */
    class BareVst3Editor
    {
    public:
        BareVst3Editor (Steinberg::Vst::IEditController& controller, Display* displayToUse)
            : display (displayToUse)
        {
            view = controller.createView (Steinberg::Vst::ViewType::kEditor);
            if (view == nullptr || view->isPlatformTypeSupported (Steinberg::kPlatformTypeX11EmbedWindowID) != Steinberg::kResultTrue)
                return;

            Steinberg::ViewRect size;
            view->getSize (&size);
            window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, (unsigned) std::max (1, size.getWidth()),
                                          (unsigned) std::max (1, size.getHeight()), 0, 0, 0);
            XMapWindow (display, window);
            XSync (display, False);

            view->setFrame (&runLoop);
            open = view->attached (reinterpret_cast<void*> (window), Steinberg::kPlatformTypeX11EmbedWindowID) == Steinberg::kResultOk;
        }

        ~BareVst3Editor()
        {
            if (view != nullptr)
            {
                if (open)
                    view->removed();
                view->setFrame (nullptr);
                view->release();
            }

            if (window != 0)
            {
                XDestroyWindow (display, window);
                XSync (display, False);
            }
        }

        BareVst3Editor (const BareVst3Editor&) = delete;
        BareVst3Editor& operator= (const BareVst3Editor&) = delete;

        bool isOpen() const { return open; }

        /** Runs the host's event loop for the editor for this long. */
        void serve (std::chrono::milliseconds duration) { runLoop.serve (duration); }

    private:
        Display* display;
        BareVst3RunLoop runLoop;
        Steinberg::IPlugView* view = nullptr;
        Window window = 0;
        bool open = false;
    };
}
