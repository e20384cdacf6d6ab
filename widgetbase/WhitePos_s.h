#pragma once
// Where the cross-hair cursor of the K-line panes stands and how it is drawn.
// It travels by value with the cursor-move signal and each pane keeps a copy.
// A plain value: any thread, no sharing.

#include <QColor>

struct WhitePos_s
{
    // Every field starts at zero so a pane that reads before its owner set the
    // record sees a hidden cursor at the origin, never stack garbage.
    WhitePos_s() = default;
    WhitePos_s(const WhitePos_s&) = default;
    WhitePos_s& operator=(const WhitePos_s&) = default;

    static constexpr int MODE_MOUSE = 0;  // x is the pixel under the mouse
    static constexpr int MODE_BAR = 1;    // put on a bar by the keyboard: its centre

    bool shown = false;
    int mode = MODE_MOUSE;
    int barIndex = 0;
    int x = 0;
    int y = 0;
    int penWidth = 0;
    QColor colour;
};
