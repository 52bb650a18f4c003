/*
 * Draws a text bar that overwrites itself after a carriage return; shownPercent, -1 while no bar
 * is on the line, tells show(), clear() and finish() whether they have anything to do.
 */
#include "ProgressBar.h"

#include <algorithm>
#include <cmath>
#include <string>

ProgressBar::ProgressBar (std::FILE* destinationToUse, bool shouldDraw)
    : destination (destinationToUse),
      enabled (shouldDraw)
{
}

ProgressBar::~ProgressBar()
{
    finish();
}

void ProgressBar::show (double fraction)
{
    if (! enabled)
        return;

    const auto percent = std::clamp ((int) std::floor (fraction * 100.0), 0, 100);

    if (percent == shownPercent)
        return;

    shownPercent = percent;
    const auto filled = percent * width / 100;
    const std::string bar = std::string ((size_t) filled, '#') + std::string ((size_t) (width - filled), '.');
    std::fprintf (destination, "\r[%s] %3d%%", bar.c_str(), percent);
    std::fflush (destination);
}

void ProgressBar::clear()
{
    if (enabled && shownPercent >= 0)
    {
        // The drawn line is the 40 bar characters plus 7 for two brackets, a space, three digits
        // and the percent sign, so 47 spaces cover it.
        std::fprintf (destination, "\r%*s\r", width + 7, "");
        std::fflush (destination);
    }

    shownPercent = -1;
}

void ProgressBar::finish()
{
    if (enabled && shownPercent >= 0)
        std::fputc ('\n', destination);

    shownPercent = -1;
}
