#include "device/DeviceController.h"

#include <utility>

#include "device/SequenceWorker.h"

namespace velotune {

DeviceController::DeviceController(engine::Link& link, DeviceListener& listener, Post post)
    : link_(link), listener_(listener), post_(std::move(post)), worker_(std::make_unique<SequenceWorker>()) {
    // The notice comes on a link thread; what it means is read on ours.
    link_.setNoticeHandler([this] { post_([this] { handleNotice(); }); });
}

DeviceController::~DeviceController() {
    link_.setNoticeHandler({});
    // A download, handshake or upload wait still running would hold the
    // closing program for seconds: end it at its next step.
    link_.stopSequences();
    worker_.reset();
}

void DeviceController::usePorts(const ports::SystemPorts* ports, int connectPort) {
    ports_ = ports;
    connectPort_ = connectPort;
}

void DeviceController::run(std::function<std::function<void()>()> work) {
    ++pending_;
    listener_.sequenceStarted();
    worker_->enqueue([this, work = std::move(work)] {
        std::function<void()> done = work();
        post_([this, done = std::move(done)] {
            --pending_;
            if (done) done();
            listener_.sequenceEnded();
        });
    });
}

void DeviceController::postStatus(std::string text) {
    post_([this, text = std::move(text)] { listener_.deviceStatus(text); });
}

void DeviceController::connect() {
    connecting_ = true;
    run([this, onlyPort = connectPort_] {
        const engine::ConnectResult result = link_.connect(
            [this](int port, const std::string& path) {
                postStatus("Trying COM" + std::to_string(port) + " (" + path + ")...");
            },
            onlyPort);
        return [this, result] {
            connecting_ = false;
            if (result.connected || result.alreadyConnected) connected_ = true;
            listener_.deviceStatus({});
            listener_.connectFinished(result);
        };
    });
}

void DeviceController::disconnect() {
    run([this] {
        link_.disconnect();
        return [this] {
            connected_ = false;
            listener_.disconnected();
        };
    });
}

void DeviceController::recall(int k) {
    run([this, k] {
        link_.writeModeRecall(k);
        return std::function<void()>{};
    });
}

void DeviceController::resetChannel(ChannelId channel, std::uint8_t modeIndex) {
    run([this, channel, modeIndex] {
        link_.writeChannelReset(channel, modeIndex);
        return std::function<void()>{};
    });
}

void DeviceController::download(const ModeBankValues& sent) {
    run([this, sent] {
        const engine::DownloadReport report = link_.download([this](int done, int total) {
            post_([this, done, total] { listener_.downloadProgress(done, total); });
        });
        return [this, report, sent] { listener_.downloadFinished(report, sent); };
    });
}

bool DeviceController::abandonUpload() {
    const bool was = uploading_;
    uploading_ = false;
    return was;
}

void DeviceController::verify(const ModeBankValues& expected) {
    // An Upload the processor never started or finished is over: the notices
    // from here on are the verify's, whose upload must not take over Mode1.
    uploading_ = false;
    run([this, expected] {
        const sequences::VerifyOutcome outcome =
            sequences::RunVerifySequence(link_, expected, [this](int settings) {
                postStatus("Verifying: " + std::to_string(settings) + " of " +
                           std::to_string(engine::Link::kUploadSettingCount) + " settings");
            });
        return [this, outcome] {
            listener_.deviceStatus({});
            listener_.verifyFinished(outcome);
        };
    });
}

void DeviceController::upload() {
    uploading_ = true;
    run([this] {
        link_.requestUpload();
        return std::function<void()>{};
    });
}

void DeviceController::handleNotice() {
    if (!link_.connected()) {
        // The open port has gone. The link is shut down through the worker,
        // after whatever sequence is running there, and only if it is still
        // down by then.
        run([this] {
            if (!link_.connected()) link_.handlePortLost();
            return [this] {
                if (link_.connected()) return;
                // A notice that trails a Disconnect finds the connection ended.
                const bool wasConnected = connected_;
                connected_ = false;
                listener_.portLost(wasConnected);
            };
        });
        return;
    }
    if (const std::uint64_t n = link_.reconnections(); n != reconnectionsSeen_) {
        reconnectionsSeen_ = n;
        if (n > 0) listener_.portReopened();
    }
    // A verify's upload goes to a scratch bank: its notices are not the user's.
    if (!uploading_) return;
    switch (link_.uploadState()) {
    case engine::UploadState::Started: listener_.uploadStarted(); return;
    case engine::UploadState::Finished:
        uploading_ = false;
        listener_.uploadFinished(link_.uploadSettingsReceived(), link_.uploadRepliesDamaged());
        return;
    case engine::UploadState::Idle: return;
    }
}

}  // namespace velotune
