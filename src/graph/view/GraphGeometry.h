#pragma once
// Where things are in the graph picture every channel page paints: its size,
// the field the responses are drawn in, and the rows the page repaints when
// a value changes. Plain constants; any thread.

namespace velotune::graph {

inline constexpr int kPictureWidth = 1234;
inline constexpr int kPictureHeight = 546;

// Points of a curve or an outline are drawn only inside these bounds.
inline constexpr int kLeft = 38;
inline constexpr int kRight = 1221;
inline constexpr int kTop = 257;     // +12 dB
inline constexpr int kBottom = 537;  // -24 dB
inline constexpr int kZeroDbRow = 350;

inline constexpr bool InBounds(int x, int y) {
    return x >= kLeft && x <= kRight && y >= kTop && y <= kBottom;
}

// The part of a page that a value change repaints: from row 235 down on the
// output pages, the lowest 314 rows on the Input page.
inline constexpr int kOutputGraphTop = 235;
inline constexpr int kInputGraphRows = 314;

}  // namespace velotune::graph
