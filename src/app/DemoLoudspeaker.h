#pragma once
// The demo's simulated processor with a loudspeaker behind it: velotune-sim
// --audio (installed beside the program) as a child process, when an audio
// server is there, so that Control > "Measure..." hears the settings the
// window sends. Without a server the demo keeps the embedded processor and
// says how to start one.
//
// Thread contract: window thread only. start() waits for the simulator's
// "ready" line (a few hundred milliseconds, at most kReadyTimeoutMs) at
// start-up, before the window is up; the destructor ends the child by its
// own process handle and waits for it.

#include <QString>

#include <memory>

class QProcess;

namespace velotune {

class DemoLoudspeaker {
public:
    static constexpr int kReadyTimeoutMs = 10000;

    // True when a PipeWire server answers at this session's runtime folder.
    static bool AudioServerThere();
    // The hint given when there is none.
    static QString NoServerHint();

    // velotune-sim --audio --link `linkPath`; null with *why set when it
    // cannot be found or does not get ready.
    static std::unique_ptr<DemoLoudspeaker> start(const QString& linkPath, QString* why);
    ~DemoLoudspeaker();
    DemoLoudspeaker(const DemoLoudspeaker&) = delete;
    DemoLoudspeaker& operator=(const DemoLoudspeaker&) = delete;

private:
    explicit DemoLoudspeaker(std::unique_ptr<QProcess> process);
    std::unique_ptr<QProcess> process_;
};

}  // namespace velotune
