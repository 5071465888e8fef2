#pragma once
// The files last exported or imported (presets and EQ text files): the last
// eight, newest first, kept with QSettings as a plain string list of the
// paths as they were given.
//
// Thread contract: window thread only.

#include <QString>
#include <QStringList>

namespace velotune {

namespace recent {

inline constexpr int kLimit = 8;

QStringList Files();
// Puts `path` first (once), keeping the last kLimit.
void Add(const QString& path);
void Remove(const QString& path);
// The folder of the newest file, where a save dialog starts; empty: none yet.
QString LastFolder();

}  // namespace recent

}  // namespace velotune
