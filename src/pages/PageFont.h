#pragma once
// The one font of the channel pages.
//
// Thread contract: window thread only (QFont needs the application).

#include <QFont>

namespace velotune {

// A narrow sans serif of 10 pixels (11 from line to line): as wide as the
// 8-point dialog font the pages' places were measured for. The desktop's
// font is wider and larger: with it a crossover frequency such as 20600.0 no
// longer fits its 48-pixel edit, 5000.0 its 40-pixel limiter edit, "18dB
// Butterworth" its list and "Release(ms)" its caption. The size is in pixels
// because the places are.
QFont PageFont();

}  // namespace velotune
