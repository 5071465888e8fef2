#pragma once
// A response row as a line through its grid points, for the charts and
// overlays drawn with antialiasing: broken where a level is not a number
// or a point is left out. Any thread that may use QPainterPath.

#include <QPainterPath>

#include <cmath>
#include <optional>

#include "graph/math/ResponseMath.h"

namespace velotune::graph {

// `pointOf(i, levelDb)` places grid point i, or gives nullopt to leave it out.
template <typename PointOf>
QPainterPath CurvePath(const ResponseRow& row, PointOf pointOf) {
    QPainterPath path;
    bool open = false;
    for (std::size_t i = 0; i < kGridSize; ++i) {
        const std::optional<QPointF> at = std::isfinite(row[i]) ? pointOf(i, row[i]) : std::nullopt;
        if (!at) {
            open = false;
        } else if (open) {
            path.lineTo(*at);
        } else {
            path.moveTo(*at);
            open = true;
        }
    }
    return path;
}

}  // namespace velotune::graph
