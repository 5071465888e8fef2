#pragma once
// The picture under every page's graph: the light grey band behind the
// page's controls, the black field with its frame, the dB grid every 3 dB
// and the frequency lines, and their labels. Drawn once on first use and
// kept; each paint starts from a copy of it.
//
// Thread contract: window thread only (needs the application's fonts).

#include <QImage>

namespace velotune::graph {

const QImage& GraphBackground();

}  // namespace velotune::graph
