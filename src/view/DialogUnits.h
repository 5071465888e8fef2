#pragma once
// The forms were laid out in dialog units of an 8-point dialog font: four
// units across are six pixels, eight units down are thirteen.

#include <QRect>

namespace velotune {

inline QRect DialogRect(int x, int y, int w, int h) {
    return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8);
}

}  // namespace velotune
