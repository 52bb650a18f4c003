#pragma once

/** Picks which of the display's refreshes get a frame of the room picture.

    Frames come from the display's refresh callback, so each lands on a
    refresh and none is drawn twice or thrown away. Screens faster than about
    60 Hz get a frame on every n-th refresh, with n the whole number that
    brings the frame rate nearest to 60 a second: 120 Hz and 144 Hz every
    second refresh, 240 Hz every fourth. A screen at 60 Hz or slower gets a
    frame on every refresh.

    The refresh period is learnt from the refresh timestamps themselves, which
    arrive with some jitter, now and then late (a refresh the message thread
    missed) and on another rate when the window moves to another screen.
*/
class FrameLimiter
{
public:
    /** The frame rate the picture aims at on fast screens. */
    static constexpr double targetFramesPerSecond = 60.0;

    /** Called on every refresh, with the refresh's timestamp in seconds:
        whether this refresh gets a frame.
    */
    bool shouldDrawFrame (double timestampSeconds) noexcept;

    /** The refresh period learnt so far, in seconds (0 before two refreshes). */
    double getRefreshPeriod() const noexcept { return refreshPeriod; }

    /** How many refreshes each frame stands for at the learnt period. */
    int getRefreshesPerFrame() const noexcept;

    /** Forgets what was learnt, as when the window leaves the screen. */
    void reset() noexcept;

private:
    void learnPeriod (double interval) noexcept;
    void startPeriod (double interval) noexcept;

    double lastRefresh = -1.0, lastFrame = -1.0;
    double refreshPeriod = 0.0;
    int intervalsLearnt = 0, intervalsOffPeriod = 0;
};
