// Scrolling the layout while something is dragged at the view's edge. The speed follows how far the
// mouse is past the edge: just at it the view creeps, far beyond it races, so the user steers the
// speed with the mouse instead of the view running off to the end of the page. Scrolling begins a few
// pixels inside the edge, so that a view that touches the screen's edge scrolls too. Time comes from
// the caller: each step is told the clock's time and moves by the time passed since the last one.
// A drag that comes in across an edge (a module from the palette) scrolls only once it has been inside
// the view clear of the edges: passing over the edge on its way in moves nothing.
#pragma once

#include <cstdint>

class CZtEdgeScroll {
public:
    static constexpr int kInside = 8;              // pixels inside the edge where scrolling begins
    // A module dragged in from the palette cannot go past the view's edge (it would leave the drop
    // target): its zone lies wider inside, with the same rate.
    static constexpr int kDropInside = 32;
    static constexpr double kRate = 15.0;          // pixels per second for each pixel of depth
    static constexpr double kMaxSpeed = 3000.0;    // pixels per second
    static constexpr std::int64_t kFirstStepMs = 50;   // the first step after a pause counts this long
    static constexpr std::int64_t kMaxGapMs = 100;     // a late step moves no further than this allows

    // Signed speed along one axis (pixels per second) for the mouse at pos in a view of extent
    // pixels: negative towards 0, positive towards extent, 0 away from both edges.
    static double Speed(int pos, int extent, int inside = kInside);

    struct Step {
        int dx = 0, dy = 0;
    };
    // The whole pixels to scroll now for the mouse at (x, y) in a view of width x height; what is left
    // of a pixel carries to the next step.
    Step mStep(int x, int y, int width, int height, std::int64_t nowMs, int inside = kInside);
    // The drag has ended: the next step starts afresh.
    void mReset();
    // A drag has started: it scrolls only once it has been clear of the edges.
    void mStart();

private:
    bool m_armed = true;
    std::int64_t m_lastMs = -1;
    double m_restX = 0, m_restY = 0;
};
