/*
 * Keeps no copy in memory: each call reads the list from QSettings, and every change writes the
 * whole list back.
 */
#include "view/RecentFiles.h"

#include <QFileInfo>
#include <QSettings>

namespace velotune::recent {

namespace {

const QString kKey = QStringLiteral("recentFiles");

QSettings Settings() { return QSettings(QStringLiteral("Velotune"), QStringLiteral("Velotune")); }

void Store(const QStringList& files) {
    QSettings settings = Settings();
    settings.setValue(kKey, files);
}

}  // namespace

QStringList Files() { return Settings().value(kKey).toStringList(); }

void Add(const QString& path) {
    QStringList files = Files();
    // Removing before prepending keeps each path once: [a, b, c] with Add(b) becomes [b, a, c].
    // Paths match only as exact strings.
    files.removeAll(path);
    files.prepend(path);
    while (files.size() > kLimit) files.removeLast();
    Store(files);
}

void Remove(const QString& path) {
    QStringList files = Files();
    files.removeAll(path);
    Store(files);
}

QString LastFolder() {
    const QStringList files = Files();
    return files.isEmpty() ? QString() : QFileInfo(files.first()).absolutePath();
}

}  // namespace velotune::recent
