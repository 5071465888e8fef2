#pragma once
// The version as the window shows it (title bar, About box, --version), read
// from the one place it is written: project() in CMakeLists.txt.

#include <QString>

#include "velotune/Version.h"

namespace velotune {

inline QString AppVersion() {
    return QString::fromUtf8(kVersion.data(), static_cast<qsizetype>(kVersion.size()));
}

}  // namespace velotune
