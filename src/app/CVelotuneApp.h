#pragma once
// The application object and its start-up sequence: command line, port map
// (or the demo's simulated processor), parameter store, device link, document,
// main window.
//
// Thread contract: window thread only. The link threads it owns through the
// Link are stopped when the application object is destroyed, after the
// window.

#include <QApplication>

#include <memory>

namespace velotune {

class CMainFrame;

class CVelotuneApp : public QApplication {
    Q_OBJECT
public:
    CVelotuneApp(int& argc, char** argv);
    ~CVelotuneApp() override;

    // The start-up sequence. False: the program ends at once; the reason has
    // been shown to the user.
    bool initInstance();
    CMainFrame* mainFrame() const;

private:
    struct Session;
    std::unique_ptr<Session> session_;
};

}  // namespace velotune
