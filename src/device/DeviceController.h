#pragma once
// The device work behind the window's Device and Control commands. The
// link's blocking sequences (Connect, Disconnect, the recall and reset
// frames, Download, Verify, the Upload request, the shut-down after a lost
// port) run one after another on a worker thread of the controller's own, so
// that the window never waits for a pause on the serial line and the frames
// of two sequences never interleave. Their results and progress, and the
// link's notices, come back as calls on a DeviceListener. Nothing here knows
// a widget: a test drives the controller with a listener of its own.
//
// Thread contract. Every member function, and every listener call, runs on
// the thread that owns the controller (the window thread). The sequences run
// on the worker; from there, and from the link's notice handler (a link
// thread), the controller only hands calls to `post`, which must run each of
// them later on the owner's thread, after the handler that is running then.
// The destructor ends a running sequence at its next step and joins the
// worker; the owner makes sure that no call handed to `post` runs after it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/Link.h"
#include "sequences/UploadSequence.h"
#include "model/ParameterStore.h"

namespace velotune {

class SequenceWorker;
namespace ports {
class SystemPorts;
}

class DeviceListener {
public:
    virtual ~DeviceListener() = default;
    // A line for the status bar while a sequence works ("Trying COM3
    // (/dev/ttyUSB0)...", "Verifying: 60 of 180 settings"); empty: the idle
    // text again.
    virtual void deviceStatus(const std::string& text) = 0;
    // A sequence was asked for: busy() and connecting() may have changed.
    virtual void sequenceStarted() = 0;
    // A sequence has ended and its result has been handed over.
    virtual void sequenceEnded() = 0;
    virtual void connectFinished(const engine::ConnectResult& result) = 0;
    // Disconnect has closed the port.
    virtual void disconnected() = 0;
    // The open port has gone and the link is shut down; `wasConnected`: a
    // Connect had succeeded and nothing has ended the connection since.
    virtual void portLost(bool wasConnected) = 0;
    virtual void downloadProgress(int sent, int total) = 0;
    // `sent`: the modes the download was asked to send, for a verify.
    virtual void downloadFinished(const engine::DownloadReport& report, const ModeBankValues& sent) = 0;
    virtual void verifyFinished(const sequences::VerifyOutcome& outcome) = 0;
    // The processor has begun the upload the user asked for ...
    virtual void uploadStarted() = 0;
    // ... and has ended it, `received` settings of Link::kUploadSettingCount,
    // `damaged` replies dropped for a wrong checksum. The stored modes hold
    // what was received; taking Mode1 into the working set (or, after damage,
    // putting the modes back) is the listener's.
    virtual void uploadFinished(int received, int damaged) = 0;
    // The link has opened its network port again after the server closed the
    // idle connection (the first time, or once more).
    virtual void portReopened() = 0;
};

class DeviceController {
public:
    // Hands a call to the owner's thread; called from any thread.
    using Post = std::function<void(std::function<void()>)>;

    DeviceController(engine::Link& link, DeviceListener& listener, Post post);
    ~DeviceController();
    DeviceController(const DeviceController&) = delete;
    DeviceController& operator=(const DeviceController&) = delete;

    // The ports Device > "Port..." lists, and the port Connect opens and
    // probes: a COM number, or -1 for every port, the first that answers.
    // The ports must outlive the controller.
    void usePorts(const ports::SystemPorts* ports, int connectPort);
    const ports::SystemPorts* ports() const { return ports_; }
    int connectPort() const { return connectPort_; }
    void setConnectPort(int port) { connectPort_ = port; }

    // A sequence runs or waits to run.
    bool busy() const { return pending_ > 0; }
    // A Connect runs or waits to run.
    bool connecting() const { return connecting_; }
    // A Connect has succeeded and neither Disconnect nor a lost port has
    // ended the connection since (the window's "Connection" indicator).
    bool connected() const { return connected_; }
    // The user's Upload was asked for and the processor has not ended it.
    bool uploading() const { return uploading_; }

    void connect();
    void disconnect();
    // The recall frame of mode k (0..3); the store has recalled it already.
    void recall(int k);
    // ChannelReset for `channel` of the mode `modeIndex`, both as they were
    // when Reset was pressed; the page has written the reset values already.
    void resetChannel(ChannelId channel, std::uint8_t modeIndex);
    // Sends the stored modes, `sent`, to the processor.
    void download(const ModeBankValues& sent);
    // Uploads into a scratch bank and compares it with `expected`; the
    // stored modes are left alone. Ends a waiting Upload of the user's first
    // (see abandonUpload).
    void verify(const ModeBankValues& expected);
    // Asks the processor for its modes; the notices say when they come.
    void upload();
    // Stops waiting for the user's Upload: its notices from here on are
    // ignored. True when one was waiting.
    bool abandonUpload();

private:
    // Runs `work` on the worker; the function it returns runs afterwards on
    // the owner's thread.
    void run(std::function<std::function<void()>()> work);
    void postStatus(std::string text);
    void handleNotice();

    engine::Link& link_;
    DeviceListener& listener_;
    const Post post_;
    const ports::SystemPorts* ports_ = nullptr;
    int connectPort_ = -1;
    int pending_ = 0;
    bool connecting_ = false;
    bool connected_ = false;
    bool uploading_ = false;
    std::uint64_t reconnectionsSeen_ = 0;     // the link's reconnections already reported
    std::unique_ptr<SequenceWorker> worker_;  // stopped first in the destructor
};

}  // namespace velotune
