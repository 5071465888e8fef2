#pragma once
// SIGTERM, SIGINT and SIGHUP end the program the way closing its window
// does, so that everything the session holds (the demo processor and its
// folder, the port and its lock) is released by the usual destructors.
//
// The handler only writes the signal's number into a pipe (the self-pipe
// pattern: nothing else is safe in a signal handler); a QSocketNotifier reads
// it on the window thread and calls `onSignal` there. A second signal while
// the program is already ending ends it at once, as the default action
// would, so a shutdown that hangs can still be stopped.
//
// Thread contract: installHandlers() first thing in main(), before any other
// thread exists; QuitSignals is built, used and destroyed on the window
// thread once a QCoreApplication exists; ReraiseReceived() after it is gone.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace velotune {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers. A signal that arrives before a QuitSignals
    // exists waits in the pipe and is acted on once the event loop runs.
    // False when the pipe cannot be made (the signals then keep their
    // default action).
    static bool installHandlers();

    explicit QuitSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
    ~QuitSignals() override;

    // The first ending signal received, or 0.
    static int received();
    // After a clean shutdown: ends the process by the signal that asked for
    // it, with its default action, so that a shell or a supervisor sees it
    // was ended by that signal (for SIGINT, a calling script stops too).
    // Returns only when no signal was received.
    static void reraiseReceived();

private:
    void readPipe();

    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace velotune
