#pragma once

/** The editor's size: what a project saves and restores, and what the window allows. */
namespace Kestrane::EditorSize
{
    inline constexpr int defaultWidth = 760, defaultHeight = 380;

    /** The range of sizes the processor keeps, and a saved state may bring back. */
    inline constexpr int minimumWidth = 480, maximumWidth = 1200;
    inline constexpr int minimumHeight = 320, maximumHeight = 800;

    /** The window itself is never lower than this, on purpose higher than the
        lowest size a project may hold: a project saved 320 to 339 pixels high
        opens 340 high, and the window then keeps that size.
    */
    inline constexpr int minimumWindowHeight = 340;
}
