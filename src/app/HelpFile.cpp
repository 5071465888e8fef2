#include "app/HelpFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include "velotune/HelpPlaces.h"

namespace velotune {

QString HelpFilePath() {
    const auto text = [](std::string_view place) {
        return QString::fromUtf8(place.data(), static_cast<qsizetype>(place.size()));
    };
    // Beside the program as the package installs it (whatever its prefix),
    // where this build installs it, then the source tree.
    const QStringList places = {
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/doc/velotune/README.md"),
        text(kInstalledReadme), text(kSourceReadme)};
    for (const QString& path : places)
        if (QFileInfo(path).isFile()) return QFileInfo(path).canonicalFilePath();
    return {};
}

}  // namespace velotune
