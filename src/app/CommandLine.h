#pragma once
// The window program's command line, read before any window exists, so that
// --help, --version and a wrong option work without a display: they print
// their text and end the process (exit status 0 for --help and --version,
// 1 for a wrong command line) without starting the window.
//
// Thread contract: main thread, before the QApplication is created (a
// QCoreApplication of its own lives only while the line is read).

#include <QString>

#include "app/AppSession.h"

namespace velotune {

struct CommandLine {
    AppOptions options;
    // A preset file named on the command line, imported at start as
    // Control > Import does; empty when none was named.
    QString presetFile;
};

CommandLine ReadCommandLine(int argc, char** argv);

}  // namespace velotune
