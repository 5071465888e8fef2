/*
 * Installs one shared handler for the three ending signals and hands each signal to the window
 * thread through a non-blocking pipe. The handler records the first signal in a global and writes
 * its number as one byte; a socket notifier on the read end drains the pipe in the event loop and
 * calls the stored callback. installHandlers must run before a QuitSignals is built, since the
 * constructor watches the pipe only if it already exists.
 */
#include "app/QuitSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace velotune {

namespace {

constexpr std::array kEndingSignals{SIGTERM, SIGINT, SIGHUP};

int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_received = 0;

void OnEndingSignal(int signal) {
    if (g_received != 0) {
        // Asked again while ending: end now.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    g_received = signal;
    // write may change errno, and the interrupted code may be reading it, so errno is put back.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

bool QuitSignals::installHandlers() {
    if (g_pipe[0] >= 0) return true;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    for (int s : kEndingSignals) sigaddset(&action.sa_mask, s);
    action.sa_flags = SA_RESTART;
    for (int s : kEndingSignals) ::sigaction(s, &action, nullptr);
    return true;
}

QuitSignals::QuitSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    if (g_pipe[0] < 0) return;
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::readPipe);
}

QuitSignals::~QuitSignals() = default;

int QuitSignals::received() { return g_received; }

void QuitSignals::readPipe() {
    unsigned char byte = 0;
    bool any = false;
    while (::read(g_pipe[0], &byte, 1) == 1) any = true;
    if (any && onSignal_) onSignal_(byte);
}

void QuitSignals::reraiseReceived() {
    const int signal = g_received;
    if (signal == 0) return;
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

}  // namespace velotune
