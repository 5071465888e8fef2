/*
 * Finds the marker nearest a pixel by squared distance. Starting from the hit radius means markers
 * beyond it never count.
 */
#include "graph/view/MarkerHitTest.h"

namespace velotune::graph {

int MarkerAt(std::span<const QPointF> markers, int x, int y) {
    int hit = -1;
    double best = kHitRadiusSquared;
    for (std::size_t m = 0; m < markers.size(); ++m) {
        const double dx = markers[m].x() - x;
        const double dy = markers[m].y() - y;
        const double d = dx * dx + dy * dy;
        // Strictly less: of two markers at the same distance the earlier one stays, and a distance
        // of exactly 200 misses.
        if (d < best) {
            hit = static_cast<int>(m);
            best = d;
        }
    }
    return hit;
}

}  // namespace velotune::graph
