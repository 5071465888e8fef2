#pragma once
// Files dropped onto the window: one local file, a .vtp preset (imported as
// Control > Import does) or an EQ text file (opened as Import EQ does).
//
// Thread contract: window thread only.

#include <QString>

class QMimeData;

namespace velotune {

// The local file a drop carries, or empty when it is not exactly one file.
QString DroppedFile(const QMimeData* data);

}  // namespace velotune
