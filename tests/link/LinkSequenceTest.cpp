// The connection and bulk-transfer sequences against fake ports, with the
// link's pauses shortened (QuickSleeper) and a short handshake wait.
#include "link/Link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/DownloadFrames.h"
#include "link/FakePort.h"
#include "link/Frames.h"
#include "link/UploadSequence.h"

namespace velotune::link {
namespace {

using testing::Bytes;
using testing::ExpectedDownload;
using testing::FakePortSystem;
using testing::QuickSleeper;
using Outcome = PortAttempt::Outcome;

// Copies a command frame's bytes into the Bytes form the fake ports record, so expected frames
// compare directly with what was written.
Bytes Of(const CommandFrame& f) { return Bytes(f.bytes().begin(), f.bytes().end()); }

// Each test gets a fresh store, fake port system and sleeper; makeLink builds the Link only after
// the test has added its ports.
class LinkSequences : public ::testing::Test {
protected:
    Link& makeLink() {
        // The 150 ms handshake wait is the "0.15 s" in the unconfirmed-download message below; the
        // QuickSleeper shortens the link's own pauses so a full download runs quickly.
        link = std::make_unique<Link>(store, ports, LinkOptions{std::chrono::milliseconds(150), &sleeper});
        // notices is atomic and read only after a short sleep, since a notice can arrive after the
        // call that caused it has returned.
        link->setNoticeHandler([this] { ++notices; });
        return *link;
    }

    ParameterStore store;
    FakePortSystem ports;
    QuickSleeper sleeper;
    std::unique_ptr<Link> link;
    std::atomic<int> notices{0};
};

// Ports 3 and 7 are free but only 3 answers, so a scan from the highest number handshakes 7, gets
// no answer, and keeps 3. Every added port still yields an attempt, listed from 9 down to 3.
TEST_F(LinkSequences, ConnectTriesFreePortsFromTheTopAndKeepsTheOneThatAnswers) {
    auto low = ports.add(3, PortState::Free, true);
    auto high = ports.add(7, PortState::Free, false);
    ports.add(9, PortState::InUse, false, {}, "in use by minicom (PID 1234)");
    ports.add(5, PortState::NoPermission, false);
    // Exists, but cannot be opened (ENOTTY, EIO, ...): listed with its reason, never dropped.
    ports.add(8, PortState::Other, false, {}, "not a terminal device");
    store.editCell(cell::kTrebleLevel, -33.f);  // edited while offline: not sent on connect
    std::vector<int> tried;
    ConnectResult r = makeLink().connect([&](int n, const std::string&) { tried.push_back(n); });

    EXPECT_TRUE(r.connected);
    EXPECT_EQ(r.port, 3);
    EXPECT_EQ(link->openPortNumber(), 3);
    EXPECT_EQ(tried, (std::vector<int>{7, 3}));
    // Only the two free ports are opened; the in-use, no-permission and failing ports are reported
    // from their probe alone.
    EXPECT_EQ(ports.opens, (std::vector<int>{7, 3}));
    ASSERT_EQ(r.attempts.size(), 5u);
    EXPECT_EQ(r.attempts[0].port, 9);
    EXPECT_EQ(r.attempts[0].outcome, Outcome::InUse);
    EXPECT_EQ(r.attempts[0].detail, "in use by minicom (PID 1234)");
    EXPECT_EQ(r.attempts[1].port, 8);
    EXPECT_EQ(r.attempts[1].outcome, Outcome::OpenFailed);
    EXPECT_EQ(r.attempts[1].detail, "not a terminal device");
    // With port 8's entry removed, indices 1 to 3 hold ports 7, 5 and 3.
    r.attempts.erase(r.attempts.begin() + 1);
    EXPECT_EQ(r.attempts[1].outcome, Outcome::NoAnswer);
    EXPECT_EQ(r.attempts[1].path, "/fake/tty7");
    EXPECT_EQ(r.attempts[2].outcome, Outcome::NoPermission);
    EXPECT_EQ(r.attempts[3].outcome, Outcome::Answered);
    const auto table = link->scanTable();
    EXPECT_EQ(table[3], PortState::Free);
    EXPECT_EQ(table[9], PortState::InUse);
    EXPECT_EQ(table[4], PortState::Absent);
    EXPECT_EQ(table[8], PortState::Absent);  // an unusual failure keeps the entry it had
    EXPECT_EQ(high->writtenBytes(), (std::vector<Bytes>{Of(HandshakeFrame())}));

    // The 30 ms pause gives any frame sent after connecting time to reach port 3, so the check
    // shows the offline edit stayed unsent.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(low->writtenBytes(), (std::vector<Bytes>{Of(HandshakeFrame())}));

    // Connect again refuses and changes nothing.
    const ConnectResult again = link->connect();
    EXPECT_TRUE(again.alreadyConnected);
    EXPECT_EQ(again.port, 3);
    // Still two opens: the refused connect did not scan again.
    EXPECT_EQ(ports.opens.size(), 2u);

    // An edit now goes out.
    store.editCell(cell::kTrebleLevel, -30.f);
    // Edits go out without a call from the test, so it polls up to 200 × 2 ms = 400 ms for a
    // second write after the handshake.
    for (int i = 0; i < 200 && low->written().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(low->writtenBytes().back(), Of(LevelFrame(store.working, 1, ChannelId::TrebleOutput)));
}

TEST_F(LinkSequences, ConnectWithNoAnswerLeavesNothingOpen) {
    ports.add(2, PortState::Free, false);
    ports.add(4, PortState::InUse, false);
    const ConnectResult r = makeLink().connect();
    EXPECT_FALSE(r.connected);
    EXPECT_FALSE(link->portOpen());
    EXPECT_FALSE(link->connected());
    EXPECT_EQ(r.attempts.size(), 2u);

    // A separate Link with default options; port 11 was never added, so the single attempt is
    // NoDevice and no other port is tried.
    const ConnectResult none = Link(store, ports).connect({}, 11);  // a number with no device
    ASSERT_EQ(none.attempts.size(), 1u);
    EXPECT_EQ(none.attempts[0].outcome, Outcome::NoDevice);
}

TEST_F(LinkSequences, ConnectToOneNamedPortProbesOnlyThatPort) {
    ports.add(3, PortState::Free, true);
    ports.add(7, PortState::Free, true);
    const ConnectResult r = makeLink().connect({}, 3);
    EXPECT_TRUE(r.connected);
    EXPECT_EQ(r.port, 3);
    // Port 7 also answers and would win a scan from the top, so probes holding only 3 shows that
    // naming a port skips the scan.
    EXPECT_EQ(ports.probes, (std::vector<int>{3}));
}

TEST_F(LinkSequences, DownloadSendsAllFourModesInOrderAndEndsThePause) {
    auto line = ports.add(12, PortState::Free, true);
    ASSERT_TRUE(makeLink().connect().connected);
    store.setModeIndex(8);
    std::vector<int> progress;
    const DownloadReport report = link->download([&](int done, int total) {
        EXPECT_EQ(total, 166);
        progress.push_back(done);
    });
    EXPECT_TRUE(report.complete());
    EXPECT_EQ(report.framesSent, 166);

    auto frames = line->writtenBytes();
    // Connect's handshake, the 166 download frames, then one handshake whose answer confirms the
    // processor took them.
    ASSERT_EQ(frames.size(), 1u + 166u + 1u);
    frames.erase(frames.begin());  // the connect's handshake
    EXPECT_EQ(frames.back(), Of(HandshakeFrame()));  // the round trip behind the end mark
    frames.pop_back();
    const auto expected = ExpectedDownload(store);
    ASSERT_EQ(expected.size(), 166u);
    EXPECT_EQ(frames, expected);
    EXPECT_EQ(frames[1], (Bytes{0xAA, 0xAF, 0x08, 0x02, 0x10, 0x00, 0x73}));
    EXPECT_EQ(progress.size(), 166u);
    EXPECT_EQ(progress.back(), 166);
    // The download leaves the store's mode index at 1, whatever it held before (8 here).
    EXPECT_EQ(store.modeIndex(), 1);
    // downloadState may reach 0 only after download() has returned, so it is polled for up to 500
    // × 1 ms.
    for (int i = 0; i < 500 && link->downloadState() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(link->downloadState(), 0);
}

TEST_F(LinkSequences, DownloadStopsAtOnceWhenThePortGoes) {
    auto line = ports.add(12, PortState::Free, true);
    ASSERT_TRUE(makeLink().connect().connected);
    // Marking the port absent from the callback at frame 20 stops the download before another
    // write: PortLost after 20 frames, and the port holds the handshake plus those 20.
    const DownloadReport r = link->download([&](int done, int) {
        if (done == 20) line->present = false;
    });
    EXPECT_EQ(r.result, DownloadResult::PortLost);
    EXPECT_EQ(r.framesSent, 20);
    EXPECT_EQ(line->written().size(), 21u);  // handshake + 20
    // The loss disconnects the link and raises one notice; the port itself is then closed by
    // handlePortLost below.
    EXPECT_FALSE(link->connected());
    EXPECT_EQ(link->openPortNumber(), 0);
    EXPECT_EQ(link->downloadState(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(notices.load(), 1);
    link->handlePortLost();
    EXPECT_FALSE(link->portOpen());
}

// A frame the line refuses while the port is still there is not repeated;
// the download carries on, and the result says how many did not go out.
TEST_F(LinkSequences, DownloadCountsFramesThatDidNotGoOut) {
    auto line = ports.add(12, PortState::Free, true);
    ASSERT_TRUE(makeLink().connect().connected);
    // The flag is on while done is 10, 11 or 12, so three frames are refused: 166 − 3 = 163 sent,
    // and 1 + 163 + 1 = 165 writes counting both handshakes; the link stays connected.
    const DownloadReport r = link->download([&](int done, int) { line->writesFail = done >= 10 && done < 13; });
    EXPECT_EQ(r.result, DownloadResult::Finished);
    EXPECT_FALSE(r.complete());
    EXPECT_EQ(r.framesFailed, 3);
    EXPECT_EQ(r.framesSent, 163);
    EXPECT_EQ(line->written().size(), 1u + 163u + 1u);
    EXPECT_TRUE(link->connected());
}

// A port that takes frames but holds them back (a stopped network bridge)
// looks like a healthy one until the handshake behind the last frame goes
// unanswered: the download and the recall are then not reported done.
TEST_F(LinkSequences, AnUnansweredRoundTripLeavesDownloadAndRecallUnconfirmed) {
    auto line = ports.add(12, PortState::Free, true);
    ASSERT_TRUE(makeLink().connect().connected);
    line->answerHandshake = false;
    const DownloadReport r = link->download();
    EXPECT_EQ(r.result, DownloadResult::Finished);
    EXPECT_EQ(r.framesSent, 166);
    EXPECT_FALSE(r.confirmed);
    EXPECT_FALSE(r.complete());
    EXPECT_EQ(DescribeDownloadReport(r),
              "Download not confirmed: the processor did not answer within 0.15 s of the last frame; the port may "
              "have held frames back, so the processor may have missed settings. Run Verify.");
    // A recall is followed by its own handshake, the last write, so it too is Unconfirmed until
    // the port answers handshakes again.
    EXPECT_EQ(link->writeModeRecall(2), Delivery::Unconfirmed);
    EXPECT_EQ(line->writtenBytes().back(), Of(HandshakeFrame()));
    line->answerHandshake = true;
    EXPECT_EQ(link->writeModeRecall(2), Delivery::Confirmed);
}

TEST_F(LinkSequences, StoppingEndsADownloadAndEveryLaterSequence) {
    auto line = ports.add(12, PortState::Free, true);
    ASSERT_TRUE(makeLink().connect().connected);
    // Stopping from inside the callback at frame 20 ends the download there, leaving the handshake
    // plus 20 frames written.
    const DownloadReport r = link->download([&](int done, int) {
        if (done == 20) link->stopSequences();
    });
    EXPECT_EQ(r.result, DownloadResult::Stopped);
    EXPECT_EQ(line->written().size(), 21u);  // handshake + 20
    EXPECT_EQ(link->downloadState(), 0);

    // The stop persists: none of these calls writes anything, and a new download reports Stopped
    // again.
    link->requestUpload();
    link->writeModeRecall(1);
    link->writeChannelReset(ChannelId::Input, 1);
    EXPECT_EQ(link->download().result, DownloadResult::Stopped);
    EXPECT_EQ(line->written().size(), 21u);
}

TEST_F(LinkSequences, StoppingEndsAHandshakeWait) {
    ports.add(5, PortState::Free, false);
    // With a 60 s handshake wait and a silent port, returning in under 30 s can only come from the
    // stop the other thread issues after 50 ms; the jthread joins when the test ends.
    Link slow(store, ports, LinkOptions{std::chrono::seconds(60), &sleeper});
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        slow.stopSequences();
    });
    const auto start = std::chrono::steady_clock::now();
    const ConnectResult r = slow.connect();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_FALSE(r.connected);
    EXPECT_FALSE(slow.portOpen());
    EXPECT_FALSE(slow.connected());
}

// Closing the window while an upload or verify waits for the processor.
TEST_F(LinkSequences, StoppingEndsAnUploadWait) {
    ports.add(12, PortState::Free, true);
    ASSERT_TRUE(makeLink().connect().connected);
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        link->stopSequences();
    });
    const auto start = std::chrono::steady_clock::now();
    // The stop after 50 ms must end the verify's wait for an upload within half of
    // kUploadStartWait, with the upload Stopped and no differences reported.
    const VerifyOutcome r = RunVerifySequence(*link, store.bankValues());
    EXPECT_LT(std::chrono::steady_clock::now() - start, kUploadStartWait / 2);
    EXPECT_EQ(r.upload.kind, UploadOutcome::Kind::Stopped);
    EXPECT_TRUE(r.differences.empty());
}

TEST_F(LinkSequences, SingleFramesFollowTheirConditions) {
    auto line = ports.add(1, PortState::Free, true);
    Link& l = makeLink();
    // Before connecting, download and recall are refused and none of these calls reaches the port.
    EXPECT_EQ(l.download().result, DownloadResult::NotConnected);
    EXPECT_EQ(l.writeModeRecall(2), Delivery::NotWritten);
    l.writeChannelReset(ChannelId::Input, 1);
    l.requestUpload();
    EXPECT_TRUE(line->written().empty());  // nothing open

    ASSERT_TRUE(l.connect().connected);
    // The frame names the channel and mode it is given, whatever is on show.
    store.setModeIndex(8);
    store.setActiveChannel(ChannelId::Input);
    l.writeChannelReset(ChannelId::BassOutput, 2);
    EXPECT_EQ(l.writeModeRecall(2), Delivery::Confirmed);
    l.requestUpload();
    const auto frames = line->writtenBytes();
    // Connect handshake, channel reset, recall, the recall's confirming handshake and the upload
    // request, captured before the failing recall below.
    ASSERT_EQ(frames.size(), 5u);
    line->writesFail = true;
    EXPECT_EQ(l.writeModeRecall(1), Delivery::NotWritten);  // the caller learns that it did not go out
    line->writesFail = false;
    EXPECT_EQ(frames[1], (Bytes{0xAA, 0xAF, 0x02, 0x02, 0x21, 0x01, 0x7F}));
    EXPECT_EQ(frames[2], (Bytes{0xAA, 0xAF, 0x09, 0x01, 0x02, 0x65}));
    EXPECT_EQ(frames[3], Of(HandshakeFrame()));
    EXPECT_EQ(frames[4], Of(UploadFrame()));

    // disconnect closes the port, drops the connection and clears the open port number to 0.
    l.disconnect();
    EXPECT_FALSE(l.portOpen());
    EXPECT_FALSE(l.connected());
    EXPECT_EQ(l.uploadState(), 255);
    EXPECT_EQ(l.openPortNumber(), 0);
}

// The port vanishes while no sequence runs; the link notices on its own within the 500 ms polled,
// raises exactly one notice, and keeps the port open until handlePortLost.
TEST_F(LinkSequences, ALostPortIsNoticedOnceAndHandled) {
    auto line = ports.add(6, PortState::Free, true);
    ASSERT_TRUE(makeLink().connect().connected);
    line->present = false;
    for (int i = 0; i < 500 && link->connected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(link->connected());
    EXPECT_EQ(link->openPortNumber(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(notices.load(), 1);
    EXPECT_TRUE(link->portOpen());
    // Connect closes what is left before scanning again.
    line->present = true;
    EXPECT_TRUE(link->connect().connected);
    link->handlePortLost();
    EXPECT_FALSE(link->portOpen());
}

}  // namespace
}  // namespace velotune::link
