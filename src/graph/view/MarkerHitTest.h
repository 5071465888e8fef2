#pragma once
// Which marker a press at a pixel picks: the nearest one whose centre lies
// less than about 14.1 pixels away (squared distance below 200); of two at
// the same distance the one earlier in the list. Pure; any thread.

#include <QPointF>
#include <span>

namespace velotune::graph {

inline constexpr double kHitRadiusSquared = 200.0;

// Index into `markers`, or -1 when none is near enough.
int MarkerAt(std::span<const QPointF> markers, int x, int y);

}  // namespace velotune::graph
