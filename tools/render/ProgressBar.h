#pragma once

#include <cstdio>

/** A one-line progress bar, redrawn in place on a terminal. */
class ProgressBar
{
public:
    /** Draws on `destination` only when `enabled`. */
    ProgressBar (std::FILE* destination, bool enabled);
    ~ProgressBar();

    /** Shows the fraction done (0 to 1); redraws only when the percentage moves. */
    void show (double fraction);

    /** Wipes the bar from its line, so that a message can take it; the next
        show() draws it again. */
    void clear();

    /** Ends the line, if anything was drawn. */
    void finish();

    static constexpr int width = 40;

private:
    std::FILE* destination;
    bool enabled;
    int shownPercent = -1;
};
