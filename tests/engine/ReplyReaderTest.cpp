/*
 * Tests ReplyReader by feeding bytes through a FakeLine shared with a FakeSerialPort and running
 * single read cycles with runCycle. A test pushes bytes either before the cycle (arrive) or while
 * the reader is waiting inside it (arriveLater). It then checks what the cycle left behind: cells
 * in the ParameterStore, the LinkContext atomics (deviceConnected, uploadState, uploadSettings,
 * uploadDamaged, framesTaken), calls to the notice handler, and whether any bytes are still
 * waiting on the line. The final test runs the reader on its own thread through start and stop.
 */
#include "engine/ReplyReader.h"

#include <gtest/gtest.h>

#include <bit>
#include <thread>

#include "support/FakePort.h"

namespace velotune::engine {
namespace {

using testing::Bytes;
using testing::FakeLine;
using testing::FakeSerialPort;

// Whole frames reused by several tests; the tests also cut them into pieces at fixed offsets to
// build partial frames.
const Bytes kLimiter{0xAA, 0xAF, 0x05, 0x0A, 0x11, 0x00, 0x00, 0x20, 0xC1, 0x64, 0x01, 0x2C, 0x00, 0x1E, 0x09};
const Bytes kHandshake{0xAA, 0xAF, 0x0A, 0x01, 0x04, 0x68};
const Bytes kUploadStart{0xAA, 0xAF, 0x0B, 0x01, 0x05, 0x6A};
const Bytes kUploadEnd{0xAA, 0xAF, 0x0B, 0x01, 0x06, 0x6B};

// Gives each test a fresh store, context, line and reader. The member order matters: ctx takes
// store by reference, and reader takes ctx, so each must be declared after what it uses.
class ReplyReaderCycle : public ::testing::Test {
protected:
    void SetUp() override {
        // The port is attached after the reader has been constructed. Because the FakeSerialPort
        // shares line with the fixture, bytes pushed through line reach the reader.
        ctx.setPort(std::make_unique<FakeSerialPort>(line));
        // Counts notice-handler calls; HandshakeNoticesAndModeReports expects exactly one for the
        // upload end.
        ctx.setNoticeHandler([this] { ++notices; });
    }
    // True only when all four bass limiter cells of bank 0 hold the values the kLimiter frame
    // carries.
    bool limiterStored() const {
        return store.bank[0].cell(cell::kBassLimiterThreshold) == -10.f &&
               store.bank[0].cell(cell::kBassLimiterRatio) == 100.f &&
               store.bank[0].cell(cell::kBassLimiterAttack) == 300.f &&
               store.bank[0].cell(cell::kBassLimiterRelease) == 30.f;
    }

    ParameterStore store;
    LinkContext ctx{store, SystemSleeper()};
    std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
    ReplyReader reader{ctx};
    int notices = 0;
};

TEST_F(ReplyReaderCycle, StoresAFrameThatArrivedWhole) {
    // Starts from zeroed cells, so limiterStored can only become true through this cycle.
    for (int n : {105, 106, 107, 116}) store.bank[0].setCell(n, 0.f);
    line->arrive(kLimiter);
    reader.runCycle();
    EXPECT_TRUE(limiterStored());
    // Zero waiting bytes shows the cycle read the whole frame off the line, and framesTaken counts
    // it once.
    EXPECT_EQ(line->waiting(), 0u);
    EXPECT_EQ(ctx.framesTaken.load(), 1u);
}

TEST_F(ReplyReaderCycle, WaitsForTheRestOfAFrameCaughtHalfWay) {
    for (int n : {105, 106, 107, 116}) store.bank[0].setCell(n, 0.f);
    line->arrive(Bytes(kLimiter.begin(), kLimiter.begin() + 10));
    // These two pieces come only after the cycle has started reading, so runCycle must keep
    // waiting within the same cycle until the frame is complete.
    line->arriveLater(Bytes(kLimiter.begin() + 10, kLimiter.begin() + 12));
    line->arriveLater(Bytes(kLimiter.begin() + 12, kLimiter.end()));
    reader.runCycle();
    EXPECT_TRUE(limiterStored());
}

TEST_F(ReplyReaderCycle, AStartMarkAloneIsWaitedOnToo) {
    // Only the first byte of the frame is present when the cycle begins; even that single byte
    // makes the reader wait for the rest.
    line->arrive(Bytes{0xAA});
    line->arriveLater(Bytes(kHandshake.begin() + 1, kHandshake.end()));
    reader.runCycle();
    EXPECT_TRUE(ctx.deviceConnected.load());
}

TEST_F(ReplyReaderCycle, AFrameWhoseRestNeverComesIsIgnored) {
    for (int n : {105, 106, 107, 116}) store.bank[0].setCell(n, 0.f);
    line->arrive(Bytes(kLimiter.begin(), kLimiter.begin() + 10));
    reader.runCycle();
    for (int n : {105, 106, 107, 116}) EXPECT_EQ(store.bank[0].cell(n), 0.f);
    EXPECT_EQ(line->waiting(), 0u);
}

// A sender held up inside a frame for longer than a cycle waits: the start is
// kept, and the frame is taken when its rest comes, unless that is too late
// to belong to it.
TEST_F(ReplyReaderCycle, AFrameCutByAHeldUpSenderIsTakenWhenItsRestComes) {
    const Bytes head(kLimiter.begin(), kLimiter.begin() + 10);
    const Bytes rest(kLimiter.begin() + 10, kLimiter.end());
    for (int n : {105, 106, 107, 116}) store.bank[0].setCell(n, 0.f);
    line->arrive(head);
    reader.runCycle();
    EXPECT_FALSE(limiterStored());
    line->arrive(rest);
    reader.runCycle();
    EXPECT_TRUE(limiterStored());

    for (int n : {105, 106, 107, 116}) store.bank[0].setCell(n, 0.f);
    line->arrive(head);
    reader.runCycle();
    // Sleeping 50 ms past kHeldFrameLimit makes sure the held start has expired before the rest
    // arrives.
    std::this_thread::sleep_for(ReplyReader::kHeldFrameLimit + std::chrono::milliseconds(50));
    line->arrive(rest);
    reader.runCycle();
    EXPECT_FALSE(limiterStored());
    // The late rest cannot begin a frame of its own, so it is dropped, and the next whole kLimiter
    // is still taken normally.
    EXPECT_EQ(line->waiting(), 0u);
    line->arrive(kLimiter);
    reader.runCycle();
    EXPECT_TRUE(limiterStored());
}

// A reader held up on a busy machine finds frames back to back: each one is
// taken, a frame cut at the end of the read is waited for, and only what
// cannot begin a frame is thrown away together with everything behind it.
TEST_F(ReplyReaderCycle, EveryWholeFrameOfAReadIsTaken) {
    const Bytes level{0xAA, 0xAF, 0x00, 0x05, 0x10, 0x00, 0x00, 0x80, 0x3F, 0x2D};  // mode 1, input, 1.0
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Case {
        const char* name;
        Bytes now;
        Bytes later;
        UploadState uploadState;
        int settings;
        bool connected;
        std::uint64_t taken;
    };
    // Worked rows: three whole frames finish the upload (3 taken). A handshake cut after 3 bytes
    // is completed by later bytes in the same cycle (3 taken, connected), but no end frame
    // arrives, so the upload stays Started. Garbage right after the start frame discards the level
    // and handshake frames behind it (1 taken, 0 settings).
    const Case cases[] = {
        {"start, setting and end", join({kUploadStart, level, kUploadEnd}), {}, UploadState::Finished, 1, false, 3},
        {"the last frame half-way", join({kUploadStart, level, Bytes(kHandshake.begin(), kHandshake.begin() + 3)}),
         Bytes(kHandshake.begin() + 3, kHandshake.end()), UploadState::Started, 1, true, 3},
        {"garbage drops what is behind it", join({kUploadStart, Bytes{0x00, 0x13}, level, kHandshake}), {}, UploadState::Started, 0,
         false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own store, context and line, so the counters and the connected flag
        // start from zero.
        ParameterStore fresh;
        LinkContext context{fresh, SystemSleeper()};
        auto wire = std::make_shared<FakeLine>();
        context.setPort(std::make_unique<FakeSerialPort>(wire));
        ReplyReader cycle{context};
        fresh.bank[0].setCell(cell::kInputLevel, 0.f);
        wire->arrive(c.now);
        if (!c.later.empty()) wire->arriveLater(c.later);
        cycle.runCycle();
        EXPECT_EQ(context.uploadState.load(), c.uploadState);
        EXPECT_EQ(context.uploadSettings.load(), c.settings);
        EXPECT_EQ(fresh.bank[0].cell(cell::kInputLevel), c.settings > 0 ? 1.f : 0.f);
        EXPECT_EQ(context.deviceConnected.load(), c.connected);
        EXPECT_EQ(context.framesTaken.load(), c.taken);
        EXPECT_EQ(wire->waiting(), 0u);
    }
}

TEST_F(ReplyReaderCycle, GarbageIsDroppedWithEverythingBehindIt) {
    // A valid handshake that sits behind the garbage is lost with it. Only the handshake sent in
    // the next cycle connects.
    Bytes garbage{0x00, 0x13, 0xAA};
    garbage.insert(garbage.end(), kHandshake.begin(), kHandshake.end());
    line->arrive(garbage);
    reader.runCycle();
    EXPECT_FALSE(ctx.deviceConnected.load());
    EXPECT_EQ(line->waiting(), 0u);
    EXPECT_EQ(ctx.framesTaken.load(), 0u);
    line->arrive(kHandshake);
    reader.runCycle();
    EXPECT_TRUE(ctx.deviceConnected.load());
}

TEST_F(ReplyReaderCycle, HandshakeNoticesAndModeReports) {
    line->arrive(Bytes{0xAA, 0xAF, 0x0A, 0x01, 0x04, 0x69});
    reader.runCycle();
    EXPECT_FALSE(ctx.deviceConnected.load());
    line->arrive(kHandshake);
    reader.runCycle();
    EXPECT_TRUE(ctx.deviceConnected.load());
    line->arrive(Bytes{0xAA, 0xAF, 0x0A, 0x01, 0x04, 0x69});  // a wrong one does not clear it
    reader.runCycle();
    EXPECT_TRUE(ctx.deviceConnected.load());

    line->arrive(kUploadEnd);
    reader.runCycle();
    EXPECT_EQ(ctx.uploadState.load(), UploadState::Finished);
    EXPECT_EQ(notices, 1);
    // Differs from kUploadEnd in its fourth byte; it raises no second notice.
    line->arrive(Bytes{0xAA, 0xAF, 0x0B, 0x02, 0x06, 0x6B});
    reader.runCycle();
    EXPECT_EQ(notices, 1);

    // The mode report changes modeIndex to 4 while the working values stay exactly as they were
    // before it.
    const auto working = store.working.values();
    line->arrive(Bytes{0xAA, 0xAF, 0x09, 0x01, 0x02, 0x65});
    reader.runCycle();
    EXPECT_EQ(store.modeIndex(), 4);
    EXPECT_EQ(store.working.values(), working);
}

// An upload is judged by the settings it brought: the start notice begins the
// count, every stored frame adds one, and a start mark followed by garbage
// adds nothing (nor does it count as a frame taken).
TEST_F(ReplyReaderCycle, CountsTheSettingsOfAnUpload) {
    const Bytes level{0xAA, 0xAF, 0x00, 0x05, 0x10, 0x00, 0x00, 0x80, 0x3F, 0x2D};
    line->arrive(level);
    reader.runCycle();
    line->arrive(kUploadStart);
    reader.runCycle();
    EXPECT_EQ(ctx.uploadSettings.load(), 0);
    for (int i = 0; i < 3; ++i) {
        line->arrive(level);
        reader.runCycle();
    }
    const std::uint64_t taken = ctx.framesTaken.load();
    // An unknown frame type after the start bytes does not count as a frame taken.
    line->arrive(Bytes{0xAA, 0xAF, 0x77, 0x01, 0x02, 0x03});
    reader.runCycle();
    EXPECT_EQ(ctx.framesTaken.load(), taken);
    // A setting the line damaged is counted as such and stores nothing.
    Bytes damaged = level;
    damaged[7] ^= 0x40;  // 1.0 would become 4.0
    line->arrive(damaged);
    reader.runCycle();
    EXPECT_EQ(store.bank[0].cell(cell::kInputLevel), 1.f);
    line->arrive(kUploadEnd);
    reader.runCycle();
    EXPECT_EQ(ctx.uploadSettings.load(), 3);
    EXPECT_EQ(ctx.uploadDamaged.load(), 1);
    // Worked count: the damaged frame and the end frame each add one to framesTaken. The damaged
    // frame adds to uploadDamaged but not to uploadSettings, which therefore stays at 3.
    EXPECT_EQ(ctx.framesTaken.load(), taken + 2);
    line->arrive(kUploadStart);  // a new upload starts a new count
    reader.runCycle();
    EXPECT_EQ(ctx.uploadDamaged.load(), 0);
}

TEST_F(ReplyReaderCycle, AVanishedPortEndsTheCycleQuietly) {
    // A port that reports itself gone makes the cycle return without connecting and without
    // throwing.
    line->present = false;
    reader.runCycle();
    EXPECT_FALSE(ctx.deviceConnected.load());
}

TEST(ReplyReaderThread, PicksUpAFrameAndStops) {
    ParameterStore store;
    LinkContext ctx(store, SystemSleeper());
    auto line = std::make_shared<FakeLine>();
    ctx.setPort(std::make_unique<FakeSerialPort>(line));
    ReplyReader reader(ctx);
    reader.start();
    line->arrive(kHandshake);
    // Polls for at most 200 × 5 ms = 1 s. stop must leave running() false.
    for (int i = 0; i < 200 && !ctx.deviceConnected.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    reader.stop();
    EXPECT_TRUE(ctx.deviceConnected.load());
    EXPECT_FALSE(reader.running());
}

}  // namespace
}  // namespace velotune::engine
