/*
 * Creates the session from the parsed options and shows its frame. On failure, initInstance()
 * writes the reason to standard error, shows it in a message box and returns false. A preset file
 * named on the command line is imported, and a requested connection made, after the event loop
 * starts. mainFrame() is null while there is no session.
 */
#include "app/CVelotuneApp.h"

#include <QMessageBox>
#include <QTimer>

#include <cstdio>

#include "app/AppIcon.h"
#include "app/AppSession.h"
#include "app/AppVersion.h"
#include "app/CMainFrame.h"
#include "app/CommandLine.h"
#include "view/CVelotuneView.h"
#include "view/CommandIds.h"

namespace velotune {

CVelotuneApp::CVelotuneApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Velotune"));
    setApplicationVersion(AppVersion());
    setWindowIcon(AppIcon());
}

CVelotuneApp::~CVelotuneApp() = default;

CMainFrame* CVelotuneApp::mainFrame() const { return session_ ? session_->frame() : nullptr; }

bool CVelotuneApp::initInstance(const CommandLine& line) {
    QString error;
    session_ = AppSession::create(line.options, &error);
    if (!session_) {
        std::fprintf(stderr, "velotune: %s\n", qPrintable(error));
        QMessageBox::critical(nullptr, QStringLiteral("Velotune"), error);
        return false;
    }
    CMainFrame* frame = session_->frame();
    frame->show();
    // Once the window is on screen: what the command line asked for, in the
    // order a user would do it by hand.
    CVelotuneView* view = frame->view();
    const QString file = line.presetFile;
    const bool connectNow = line.options.connect;
    // A zero delay runs this on the event loop's first turn, after show(); with view as context,
    // the call is dropped if the view is destroyed first. Import comes before connect, as a user
    // would order them.
    QTimer::singleShot(0, view, [view, file, connectNow] {
        if (!file.isEmpty()) view->importPresetFile(file);
        if (connectNow) view->onCommand(command::kConnect);
    });
    return true;
}

}  // namespace velotune
