#pragma once
// The application object and its start-up sequence: the session (port map or
// demo processor, store, link, window),
// then the window is shown.
//
// Thread contract: window thread only. The session, and with it the link's
// threads, ends when the application object is destroyed.

#include <QApplication>

#include <memory>

namespace velotune {

class AppSession;
class MainWindow;
struct CommandLine;

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    ~Application() override;

    // The start-up sequence, for a command line read by ReadCommandLine().
    // False: the program ends at once; the reason has been shown to the user.
    bool start(const CommandLine& line);
    MainWindow* mainWindow() const;

private:
    std::unique_ptr<AppSession> session_;
};

}  // namespace velotune
