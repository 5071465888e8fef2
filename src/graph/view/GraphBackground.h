#pragma once
// The picture under every page's graph: the light grey band behind the
// page's controls, the black field with its frame, the dB grid every 3 dB
// and the frequency lines, and their labels. Drawn once on first use and
// kept; each paint starts from a copy of it.
//
// Thread contract: window thread only (needs the application's fonts).

#include <QImage>

namespace velotune::graph {

// At a device pixel ratio above 1 (a high-density screen) the picture has
// that many times the pixels and the same logical size, so that text and
// lines are drawn sharp rather than scaled up. Drawn once per ratio in use.
const QImage& GraphBackground(qreal devicePixelRatio = 1.0);

}  // namespace velotune::graph
