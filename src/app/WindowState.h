#pragma once
// The window's place and size and the page last on show, kept with QSettings
// from one run to the next.
//
// Thread contract: window thread only.

namespace velotune {

class MainWindow;

// Puts the window where it was and brings back the page last on show; a
// first run keeps the window's own size and the Input page.
void RestoreWindowState(MainWindow& window);
void SaveWindowState(const MainWindow& window);

}  // namespace velotune
