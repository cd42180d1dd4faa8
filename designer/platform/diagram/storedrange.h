// The coordinates a stored diagram may hold: its reader refuses any beyond kMaxCoordinate either way,
// and its writer refuses to store them, so an edit that would place a component there is refused first.
#pragma once

#include "platform/diagram/diagram.h"

namespace zt::diagram {

// True when a component whose own bounds are localBounds, placed at origin, keeps all its coordinates
// within what a stored diagram may hold.
inline bool FitsStoredRange(const Rect& localBounds, Point origin) {
  const auto in = [](long long v) { return v >= -kMaxCoordinate && v <= kMaxCoordinate; };
  return in(origin.x) && in(origin.y) && in(0LL + origin.x + localBounds.left) &&
         in(0LL + origin.x + localBounds.right) && in(0LL + origin.y + localBounds.top) &&
         in(0LL + origin.y + localBounds.bottom);
}

}  // namespace zt::diagram
