/*
 * Builds the session from the parsed options, restores and shows its window, and queues the
 * command line's import and connect for the first turn of the event loop. If the session cannot be
 * built, start() writes the reason to standard error, shows it in a message box and returns false.
 * mainWindow() is null until a session exists.
 */
#include "app/Application.h"

#include <QMessageBox>
#include <QTimer>

#include <cstdio>

#include "app/AppIcon.h"
#include "app/AppSession.h"
#include "app/AppVersion.h"
#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "view/Command.h"
#include "view/MainView.h"

namespace velotune {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Velotune"));
    setApplicationVersion(AppVersion());
    setWindowIcon(AppIcon());
}

Application::~Application() = default;

MainWindow* Application::mainWindow() const { return session_ ? session_->window() : nullptr; }

bool Application::start(const CommandLine& line) {
    QString error;
    session_ = AppSession::create(line.options, &error);
    if (!session_) {
        std::fprintf(stderr, "velotune: %s\n", qPrintable(error));
        QMessageBox::critical(nullptr, QStringLiteral("Velotune"), error);
        return false;
    }
    MainWindow* window = session_->window();
    // Restores the saved geometry before show(), so the window first appears where it was left; it
    // also makes the later close save the geometry again.
    window->rememberState();
    window->show();
    // Once the window is on screen: what the command line asked for, in the
    // order a user would do it by hand.
    MainView* view = window->view();
    const QString file = line.presetFile;
    const bool connectNow = line.options.connect;
    // A zero delay runs this once the event loop is turning. With view as context, the call is
    // dropped if the view is gone first. Import runs before connect.
    QTimer::singleShot(0, view, [view, file, connectNow] {
        if (!file.isEmpty()) view->importPresetFile(file);
        if (connectNow) view->onCommand(Command::Connect);
    });
    return true;
}

}  // namespace velotune
