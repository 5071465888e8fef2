/*
 * Tests that each ChangeSender pass compares the working parameter values against the last sent
 * ones and writes one frame for each changed group, in a fixed order. The tests also cover the
 * pause after each write, the pause that ends each pass, and pausing while a download runs.
 * ChangeSenderPass drives single passes by hand through a FakeLine whose clock is the
 * FakeSleeper's, so write times and sleeps can be asserted exactly. Each pass compares only the
 * active channel's block, and it probes the open port for presence every few passes. The two
 * thread tests run the real loop.
 */
#include "engine/ChangeSender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/FakePort.h"
#include "support/FakeSleeper.h"
#include "protocol/Frames.h"

namespace velotune::engine {
namespace {

using testing::Bytes;
using testing::FakeLine;
using testing::FakeSerialPort;
using testing::FakeSleeper;

// Copies a frame's bytes into a Bytes so it can be compared with what the fake line recorded.
Bytes Of(const protocol::CommandFrame& f) { return Bytes(f.bytes().begin(), f.bytes().end()); }

class ChangeSenderPass : public ::testing::Test {
protected:
    void SetUp() override {
        // The line stamps each write with the fake sleeper's clock, so the pauses the sender takes
        // show up as gaps between write times.
        line = std::make_shared<FakeLine>([this] { return sleeper.nowMs.load(); });
        ctx.setPort(std::make_unique<FakeSerialPort>(line));
        ctx.deviceConnected = true;
        ctx.openPortNumber = 3;
        ctx.setNoticeHandler([this] { ++notices; });
    }
    // Runs one pass and returns only the frames written during it. With 3 frames already seen and
    // 5 written in total, it returns frames 3 and 4 and sets seen to 5.
    std::vector<Bytes> pass() {
        sender.runPass();
        auto frames = line->writtenBytes();
        std::vector<Bytes> fresh(frames.begin() + static_cast<long>(seen), frames.end());
        seen = frames.size();
        return fresh;
    }

    ParameterStore store;
    FakeSleeper sleeper;
    LinkContext ctx{store, sleeper};
    std::shared_ptr<FakeLine> line;
    ChangeSender sender{ctx};
    int notices = 0;
    std::size_t seen = 0;
};

TEST_F(ChangeSenderPass, NothingChangedSendsNothingAndStillPauses) {
    EXPECT_TRUE(pass().empty());
    // Even an empty pass ends with its 20 ms pause, so the loop never spins.
    EXPECT_EQ(sleeper.takeSleeps(), (std::vector<long long>{20}));
}

TEST_F(ChangeSenderPass, TwoCellsOfOneBandSendTheBandTwiceEachWithAllThreeValues) {
    store.editCell(BandGainCell(0, 1), 3.5f);
    store.editCell(BandQCell(0, 1), 2.0f);
    const auto frames = pass();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], Of(protocol::EqBandFrame(store.working, 1, ChannelId::Input, 0)));
    EXPECT_EQ(frames[1], frames[0]);
    // Each band frame is followed by a 100 ms pause, and the pass then ends with its 20 ms pause.
    // The band is sent once for each edited cell rather than once per band.
    EXPECT_EQ(sleeper.takeSleeps(), (std::vector<long long>{100, 100, 20}));
    EXPECT_EQ(store.sent.cell(BandGainCell(0, 1)), 3.5f);
    EXPECT_EQ(store.sent.cell(BandQCell(0, 1)), 2.0f);
    // The pass copied the sent values into store.sent, so nothing differs any more.
    EXPECT_TRUE(pass().empty());
}

TEST_F(ChangeSenderPass, OrderIsLevelsThenBandsThenTheActiveBlock) {
    store.setActiveChannel(ChannelId::TrebleOutput);
    store.setModeIndex(2);
    store.editCell(cell::kTrebleLimiterRatio, 50.f);
    store.editCell(cell::kTrebleMute, 1.f);
    store.editCell(BandGainCell(2, 10), -3.f);  // a Bass band while Treble is shown
    store.editCell(cell::kBassLevel, -1.f);
    const auto frames = pass();
    // The four frames are the Bass level, the Bass band, a block frame and the Treble limiter. The
    // Bass band is sent although Treble is the active channel.
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0], Of(protocol::LevelFrame(store.working, 2, ChannelId::BassOutput)));
    EXPECT_EQ(frames[1][2], 0x01);
    EXPECT_EQ(frames[1][4], 0x21);  // Mode2, Bass channel code
    EXPECT_EQ(frames[1][5], 9);     // its own band index
    EXPECT_EQ(frames[2], (Bytes{0xAA, 0xAF, 0x07, 0x02, 0x22, 0x03, 0x87}));
    EXPECT_EQ(frames[3], Of(protocol::LimiterFrame(store.working, 2, ChannelId::TrebleOutput)));
    // Level and band frames are paced at 100 ms and block frames at 50 ms, and the pass closes
    // with 20 ms.
    EXPECT_EQ(sleeper.takeSleeps(), (std::vector<long long>{100, 100, 50, 50, 20}));
    // Pacing is visible in the write times.
    const auto written = line->written();
    EXPECT_EQ(written[1].atMs - written[0].atMs, 100);
    EXPECT_EQ(written[3].atMs - written[2].atMs, 50);
}

TEST_F(ChangeSenderPass, EveryBlockComparesInItsOwnOrder) {
    struct Case {
        ChannelId channel;
        std::vector<int> cells;
        std::vector<protocol::FrameKind> kinds;
    };
    const std::vector<Case> cases{
        {ChannelId::Input, {93, 94, 95, 96, 118, 114},
         {protocol::FrameKind::Limiter, protocol::FrameKind::Limiter, protocol::FrameKind::Limiter, protocol::FrameKind::Delay, protocol::FrameKind::PhaseLocation,
          protocol::FrameKind::Limiter}},
        {ChannelId::TrebleOutput, {99, 100, 101, 97, 98, 102, 103, 115},
         {protocol::FrameKind::Limiter, protocol::FrameKind::Limiter, protocol::FrameKind::Limiter, protocol::FrameKind::HighPass, protocol::FrameKind::HighPass,
          protocol::FrameKind::Mute, protocol::FrameKind::PhaseLocation, protocol::FrameKind::Limiter}},
        {ChannelId::BassOutput, {105, 106, 107, 108, 109, 110, 104, 111, 112, 116},
         {protocol::FrameKind::Limiter, protocol::FrameKind::Limiter, protocol::FrameKind::Limiter, protocol::FrameKind::HighPass, protocol::FrameKind::HighPass,
          protocol::FrameKind::LowPass, protocol::FrameKind::LowPass, protocol::FrameKind::Mute, protocol::FrameKind::PhaseLocation, protocol::FrameKind::Limiter}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.channel));
        store.setActiveChannel(c.channel);
        // Adding 1 to each cell makes it differ from its sent value, so every listed cell produces
        // exactly one frame, in the order given by kinds.
        for (int n : c.cells) store.editCell(n, store.working.cell(n) + 1.0f);
        // The spare cells are never sent.
        for (int n : {113, 117, 119}) store.editCell(n, store.working.cell(n) + 1.0f);
        const auto frames = pass();
        ASSERT_EQ(frames.size(), c.kinds.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // Byte 2 holds the frame kind, and the low nibble of byte 4 holds the channel code.
            EXPECT_EQ(frames[i][2], static_cast<std::uint8_t>(c.kinds[i]));
            EXPECT_EQ(frames[i][4] & 0x0F, protocol::ChannelCode(c.channel));
        }
    }
}

TEST_F(ChangeSenderPass, AHiddenChannelsBlockWaitsUntilItsPageIsShown) {
    store.setActiveChannel(ChannelId::TrebleOutput);
    store.editCell(cell::kTrebleLimiterThreshold, -20.f);
    store.setActiveChannel(ChannelId::Input);
    EXPECT_TRUE(pass().empty());
    store.setActiveChannel(ChannelId::TrebleOutput);
    // The edit was kept pending while Treble was hidden and goes out once its page is active
    // again.
    EXPECT_EQ(pass().size(), 1u);
    // An ActiveChannel outside 0..2 compares no block at all.
    store.editCell(cell::kInputDelay, 5.f);
    store.setActiveChannel(static_cast<ChannelId>(7));
    EXPECT_TRUE(pass().empty());
}

TEST_F(ChangeSenderPass, SignedZeroIsEqualAndNaNGoesOutOncePerChange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    store.editCell(cell::kTrebleLevel, 0.0f);
    store.markAllSent();
    store.editCell(cell::kTrebleLevel, -0.0f);
    // Zero and negative zero compare equal, so changing one into the other sends nothing.
    EXPECT_TRUE(pass().empty());

    store.editCell(cell::kTrebleLevel, nan);
    EXPECT_EQ(pass().size(), 1u);
    // Once a NaN has been sent, later passes do not resend it, even though a NaN never compares
    // equal to itself.
    EXPECT_TRUE(pass().empty());
    EXPECT_TRUE(pass().empty());
    store.editCell(cell::kTrebleLevel, -nan);  // another NaN is another change
    EXPECT_EQ(pass().size(), 1u);
    store.editCell(cell::kTrebleLevel, 1.0f);
    EXPECT_EQ(pass().size(), 1u);
}

TEST_F(ChangeSenderPass, AFailedWriteIsNotRetried) {
    line->writesFail = true;
    store.editCell(cell::kInputLevel, -20.f);
    EXPECT_TRUE(pass().empty());
    // The value counts as sent even though the write failed, which is why the next pass sends
    // nothing.
    EXPECT_EQ(store.sent.cell(cell::kInputLevel), -20.f);
    line->writesFail = false;
    EXPECT_TRUE(pass().empty());
}

TEST_F(ChangeSenderPass, ADownloadPausesComparingAndStateTwoEndsThePause) {
    store.editCell(cell::kInputLevel, -20.f);
    ctx.downloadState = DownloadState::Running;
    EXPECT_TRUE(pass().empty());
    EXPECT_TRUE(pass().empty());
    // While a download runs, the pass leaves the state Running and sends nothing.
    EXPECT_EQ(ctx.downloadState.load(), DownloadState::Running);
    ctx.downloadState = DownloadState::Finished;  // finished before a pass saw it running, too
    // Clears the sleeps recorded so far, so the next check sees only the pass that ends the pause.
    sleeper.takeSleeps();
    EXPECT_TRUE(pass().empty());
    EXPECT_EQ(ctx.downloadState.load(), DownloadState::Idle);
    // Ending the pause sets the state back to Idle and takes a 40 ms pause instead of the usual
    // 20. The edit made before the download then goes out on the following pass.
    EXPECT_EQ(sleeper.takeSleeps(), (std::vector<long long>{40}));
    EXPECT_EQ(pass().size(), 1u);
}

TEST_F(ChangeSenderPass, NotConnectedComparesNothingButDoesNotSpin) {
    ctx.deviceConnected = false;
    store.editCell(cell::kInputLevel, -20.f);
    EXPECT_TRUE(pass().empty());
    // A disconnected pass still takes its 20 ms pause.
    EXPECT_EQ(sleeper.takeSleeps(), (std::vector<long long>{20}));
}

TEST_F(ChangeSenderPass, ALostPortIsReportedOnceAndOnlyTheOpenPortIsProbed) {
    pass();
    // The first pass probes the open port once.
    EXPECT_EQ(line->stillPresentCalls.load(), 1);
    line->present = false;
    // Noticed within the passes between two presence checks.
    for (int i = 0; i < ChangeSender::kPassesPerPresenceCheck && ctx.deviceConnected.load(); ++i) pass();
    EXPECT_FALSE(ctx.deviceConnected.load());
    EXPECT_EQ(ctx.openPortNumber.load(), 0);
    EXPECT_EQ(ctx.scanTable[3].load(), static_cast<std::uint8_t>(ports::PortState::Absent));
    EXPECT_EQ(notices, 1);
    // Further passes give no second notice. Only one more presence probe follows, because no port
    // is open any more.
    for (int i = 0; i < 2 * ChangeSender::kPassesPerPresenceCheck; ++i) pass();
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(line->stillPresentCalls.load(), 2);
}

TEST(ChangeSenderThread, SendsAnEditAndStopsPromptly) {
    ParameterStore store;
    // Uses real sleeps, so the test polls the fake line for up to 200 × 5 ms = 1 s.
    LinkContext ctx(store, SystemSleeper());
    auto line = std::make_shared<FakeLine>();
    ctx.setPort(std::make_unique<FakeSerialPort>(line));
    ctx.deviceConnected = true;
    ChangeSender sender(ctx);
    sender.start();
    store.editCell(cell::kTrebleLevel, -7.f);
    for (int i = 0; i < 200 && line->written().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    sender.stop();
    // Exactly one frame means stop() returned without another pass sending anything more.
    ASSERT_EQ(line->written().size(), 1u);
    EXPECT_FALSE(sender.running());
}

// Disconnect while a pass is sending: the pass goes on to its end, so the
// edits it had not reached yet still go out (the next Connect would mark
// them sent without sending them).
TEST(ChangeSenderThread, AStopLetsTheBegunPassFinish) {
    ParameterStore store;
    // The quick sleeper makes the per-frame pauses short, so stop() can land while the pass is
    // still sending.
    testing::QuickSleeper sleeper;
    LinkContext ctx(store, sleeper);
    auto line = std::make_shared<FakeLine>();
    ctx.setPort(std::make_unique<FakeSerialPort>(line));
    ctx.deviceConnected = true;
    for (int band = 1; band <= kBandCount; ++band) store.editCell(BandGainCell(0, band), -3.f);
    store.editCell(cell::kInputDelay, 2.f);
    ChangeSender sender(ctx);
    sender.start();
    // Waits up to 2000 × 0.5 ms = 1 s for the first write, then stops right away, in the middle of
    // the pass.
    for (int i = 0; i < 2000 && line->written().empty(); ++i) std::this_thread::sleep_for(std::chrono::microseconds(500));
    sender.stop();
    const auto frames = line->writtenBytes();
    ASSERT_EQ(frames.size(), 11u);  // ten bands and the delay
    // The delay frame goes out last because bands come before the active block.
    EXPECT_EQ(frames.back(), Of(protocol::DelayFrame(store.working, store.modeIndex())));
}

}  // namespace
}  // namespace velotune::engine
