/*
 * Saves and restores the window geometry and the current tab index under two QSettings keys of one
 * organisation and application pair.
 */
#include "app/WindowState.h"

#include <QSettings>
#include <QTabBar>

#include "app/MainWindow.h"
#include "view/MainView.h"

namespace velotune {

namespace {

const QString kGeometryKey = QStringLiteral("window/geometry");
const QString kPageKey = QStringLiteral("window/page");

QSettings Settings() { return QSettings(QStringLiteral("Velotune"), QStringLiteral("Velotune")); }

}  // namespace

void RestoreWindowState(MainWindow& window) {
    const QSettings settings = Settings();
    // An empty or unreadable value leaves the window's current geometry as it is.
    window.restoreGeometry(settings.value(kGeometryKey).toByteArray());
    const int page = settings.value(kPageKey, 0).toInt();
    QTabBar* tabs = window.view()->tabBar();
    // Page 0 is already shown by default, and an index beyond the tabs now present is ignored.
    if (page > 0 && page < tabs->count()) tabs->setCurrentIndex(page);
}

void SaveWindowState(const MainWindow& window) {
    QSettings settings = Settings();
    settings.setValue(kGeometryKey, window.saveGeometry());
    settings.setValue(kPageKey, window.view()->tabBar()->currentIndex());
}

}  // namespace velotune
