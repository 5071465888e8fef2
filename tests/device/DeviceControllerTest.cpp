// The device controller without a window: its sequences against velotune-sim
// on a pseudo-terminal, its results delivered on the test's thread through a
// queue that stands for the window's event loop.
#include "device/DeviceController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/DownloadFrames.h"
#include "protocol/Frames.h"
#include "ports/SystemPorts.h"
#include "support/SimFolderTest.h"
#include "ports/PosixSerialPort.h"
#include "support/TestHolderPlaces.h"

namespace velotune {
namespace {

using namespace std::chrono_literals;
using testing::BytesOf;

// The window's side: calls handed over from other threads run here, in
// order, only while the test pumps; and what the controller reported.
class WindowStandIn : public DeviceListener {
public:
    // Any thread may post. The lock guards only the queue, and the notify comes after the lock is
    // released.
    void post(std::function<void()> call) {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(call));
        }
        wake_.notify_one();
    }

    // Runs posted calls until `done` holds (true) or `limit` has passed.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        // `done` is checked before each call, so calls still queued once it holds stay queued for
        // a later pump.
        while (!done()) {
            std::unique_lock lock(mutex_);
            // The wait returns false only when the time runs out with the queue empty. In that
            // case the last state of `done` is the result.
            if (!wake_.wait_until(lock, end, [this] { return !calls_.empty(); })) return done();
            std::function<void()> call = std::move(calls_.front());
            calls_.pop_front();
            // The lock is dropped before running the call, so a call that posts again, or another
            // thread posting, does not block on it.
            lock.unlock();
            call();
        }
        return true;
    }

    // These fields are written only by the listener callbacks, which run on the pumping thread, so
    // the test reads them without a lock.
    std::vector<std::string> statuses;
    std::vector<std::string> events;
    int busyChanges = 0;
    engine::ConnectResult connectResult;
    // -1 means no upload has finished yet; tests wait until it becomes 0 or more.
    int uploadReceived = -1;
    int lastProgress = 0;
    std::optional<engine::DownloadReport> downloadReport;
    std::optional<sequences::VerifyOutcome> verifyOutcome;

private:
    void deviceStatus(const std::string& text) override { statuses.push_back(text); }
    // Start and end both count, so one finished sequence adds 2.
    void sequenceStarted() override { ++busyChanges; }
    void sequenceEnded() override { ++busyChanges; }
    void connectFinished(const engine::ConnectResult& result) override {
        connectResult = result;
        events.push_back(result.connected ? "connected" : "connect failed");
    }
    void disconnected() override { events.push_back("disconnected"); }
    void portLost(bool wasConnected) override { events.push_back(wasConnected ? "port lost" : "port lost unseen"); }
    void downloadProgress(int sent, int) override { lastProgress = sent; }
    void downloadFinished(const engine::DownloadReport& report, const ModeBankValues&) override {
        downloadReport = report;
    }
    void verifyFinished(const sequences::VerifyOutcome& outcome) override { verifyOutcome = outcome; }
    void uploadStarted() override { events.push_back("upload started"); }
    void portReopened() override { events.push_back("port reopened"); }
    void uploadFinished(int received, int) override {
        uploadReceived = received;
        events.push_back("upload finished");
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> calls_;
};

class DeviceControllerOnPty : public testing::SimFolderTest {
protected:
    // COM`port` is the simulated processor at `name`.
    DeviceController& makeController(int port, const std::string& name) {
        ports::PortMap map;
        // The port number maps to the pseudo-terminal path where the simulator listens.
        map.add(port, path(name));
        ports = std::make_unique<ports::SystemPorts>(map, testing::TestHolderPlaces());
        deviceLink = std::make_unique<engine::Link>(store, *ports);
        controller = std::make_unique<DeviceController>(*deviceLink, window,
                                                        [this](std::function<void()> call) { window.post(std::move(call)); });
        controller->usePorts(ports.get(), -1);
        return *controller;
    }
    bool settle() {
        // Returns false if the controller is still busy after the default 20 s.
        return window.pumpUntil([this] { return !controller->busy(); });
    }
    // Connects and waits for the result: true when connected.
    bool connectNow() {
        controller->connect();
        return settle() && controller->connected();
    }
    void TearDown() override {
        // The controller goes first, since it holds a reference to the link; the link goes before
        // the base class stops the simulators.
        controller.reset();
        deviceLink.reset();
        SimFolderTest::TearDown();
    }

    ParameterStore store;
    WindowStandIn window;
    std::unique_ptr<ports::SystemPorts> ports;
    std::unique_ptr<engine::Link> deviceLink;
    std::unique_ptr<DeviceController> controller;
};

TEST_F(DeviceControllerOnPty, ConnectRecallAndDisconnectReportOnTheOwnersThread) {
    testing::SpawnedSim& proc = sim("tty");
    DeviceController& c = makeController(12, "tty");

    c.connect();
    // busy() and connecting() turn true inside connect() itself, before any posted call runs.
    EXPECT_TRUE(c.busy());
    EXPECT_TRUE(c.connecting());
    // Nothing is reported until the owner's loop runs.
    EXPECT_TRUE(window.events.empty());
    ASSERT_TRUE(settle());
    EXPECT_EQ(window.events, (std::vector<std::string>{"connected"}));
    EXPECT_EQ(window.connectResult.port, 12);
    EXPECT_TRUE(c.connected());
    EXPECT_FALSE(c.connecting());
    // The first status names the port tried; the empty string clears it when the sequence ends.
    EXPECT_EQ(window.statuses, (std::vector<std::string>{"Trying COM12 (" + path("tty") + ")...", ""}));
    EXPECT_EQ(window.busyChanges, 2);  // asked for, ended

    c.recall(2);
    ASSERT_TRUE(settle());
    // The recall, and the handshake that confirms the line has carried it.
    const auto frames = proc.framesOnce(3, 2s);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[1].bytes, BytesOf(protocol::ModeRecallFrame(2)));
    EXPECT_EQ(frames[2].bytes, frames[0].bytes);

    c.disconnect();
    ASSERT_TRUE(settle());
    EXPECT_EQ(window.events.back(), "disconnected");
    EXPECT_FALSE(c.connected());
    EXPECT_FALSE(deviceLink->connected());
}

TEST_F(DeviceControllerOnPty, ConnectToASilentPortReportsTheFailure) {
    sim("tty", {"--silent"});
    DeviceController& c = makeController(5, "tty");
    c.connect();
    ASSERT_TRUE(settle());
    EXPECT_EQ(window.events, (std::vector<std::string>{"connect failed"}));
    // The map holds only one port, so exactly one attempt is reported.
    ASSERT_EQ(window.connectResult.attempts.size(), 1u);
    EXPECT_EQ(window.connectResult.attempts[0].outcome, engine::PortAttempt::Outcome::NoAnswer);
    EXPECT_FALSE(c.connected());
}

TEST_F(DeviceControllerOnPty, UploadIsReportedFromTheLinksNotices) {
    sim("tty");
    DeviceController& c = makeController(3, "tty");
    ASSERT_TRUE(connectNow());

    c.upload();
    EXPECT_TRUE(c.uploading());
    ASSERT_TRUE(window.pumpUntil([&] { return window.uploadReceived >= 0; }));
    EXPECT_EQ(window.events,
              (std::vector<std::string>{"connected", "upload started", "upload finished"}));
    // The count received must equal the link's full upload size.
    EXPECT_EQ(window.uploadReceived, engine::Link::kUploadSettingCount);
    EXPECT_FALSE(c.uploading());
}

TEST_F(DeviceControllerOnPty, VerifyComparesWithoutTakingTheUpload) {
    sim("tty");
    DeviceController& c = makeController(3, "tty");
    ASSERT_TRUE(connectNow());
    // Only the stored bank changes, so the processor's values now differ from the stored ones.
    store.bank[1].setCell(cell::kBassLevel, -7.5f);  // the processor still has its own
    const ModeBankValues stored = store.bankValues();

    c.verify(stored);
    // Verify reads every setting from the processor, hence the longer 30 s limit.
    ASSERT_TRUE(window.pumpUntil([&] { return window.verifyOutcome.has_value(); }, 30s));
    EXPECT_TRUE(window.verifyOutcome->upload.complete());
    EXPECT_FALSE(window.verifyOutcome->differences.empty());
    EXPECT_EQ(store.bankValues(), stored);  // the stored modes are left alone
    EXPECT_EQ(window.statuses.back(), "");
    // Progress went by on the way.
    EXPECT_NE(std::find(window.statuses.begin(), window.statuses.end(), "Verifying: 180 of 180 settings"),
              window.statuses.end());
    // The verify's notices are not an Upload of the user's.
    EXPECT_EQ(window.events, (std::vector<std::string>{"connected"}));
}

TEST_F(DeviceControllerOnPty, APortThatGoesAwayEndsTheConnection) {
    testing::SpawnedSim& proc = sim("tty");
    DeviceController& c = makeController(3, "tty");
    ASSERT_TRUE(connectNow());
    proc.stop();  // SIGTERM removes the link and closes the pty
    // Waits for a second event after "connected", which is the report of the vanished port.
    ASSERT_TRUE(window.pumpUntil([&] { return window.events.size() == 2; }, 10s));
    EXPECT_EQ(window.events.back(), "port lost");
    EXPECT_FALSE(c.connected());
    EXPECT_FALSE(deviceLink->connected());
}

}  // namespace
}  // namespace velotune
