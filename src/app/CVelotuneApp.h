#pragma once
// The application object and its start-up sequence: the session (port map or demo processor, store, link, document, window),
// then the window is shown.
//
// Thread contract: window thread only. The session, and with it the link's
// threads, ends when the application object is destroyed.

#include <QApplication>

#include <memory>

namespace velotune {

class AppSession;
class CMainFrame;
struct CommandLine;

class CVelotuneApp : public QApplication {
    Q_OBJECT
public:
    CVelotuneApp(int& argc, char** argv);
    ~CVelotuneApp() override;

    // The start-up sequence, for a command line read by ReadCommandLine().
    // False: the program ends at once; the reason has been shown to the user.
    bool initInstance(const CommandLine& line);
    CMainFrame* mainFrame() const;

private:
    std::unique_ptr<AppSession> session_;
};

}  // namespace velotune
