#pragma once
// The application icon, painted in code so that it needs no image plugin: a
// dark rounded square with three level faders and a response curve across
// them. src/res/velotune.svg is the same drawing for the desktop.

#include <QIcon>
#include <QPixmap>

namespace velotune {

QPixmap PaintAppIcon(int size);
QIcon AppIcon();

}  // namespace velotune
