#include <QApplication>

#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/QuitSignals.h"

int main(int argc, char** argv) {
    // Before anything is made that a signal's default action would leave
    // behind (the demo's folder, a port lock).
    velotune::QuitSignals::installHandlers();
    // --help, --version and a wrong option end here, without a display.
    const velotune::CommandLine line = velotune::ReadCommandLine(argc, argv);
    int status = 0;
    {
        velotune::Application app(argc, argv);
        // An ending signal closes every window, dialogs first, as their close
        // buttons do; the program then ends as it does when the window is
        // closed, releasing what the session holds.
        velotune::QuitSignals quitSignals([](int) {
            QApplication::closeAllWindows();
            QCoreApplication::quit();
        });
        if (!app.start(line)) return 1;
        status = app.exec();
    }
    velotune::QuitSignals::reraiseReceived();
    return status;
}
