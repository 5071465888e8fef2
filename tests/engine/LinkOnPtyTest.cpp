// The link against real pseudo-terminals: velotune-sim as the processor, or
// the test itself on the master side of a pty where it must send what the
// simulator never would (garbage, split frames). Timing is read from
// timestamps with generous margins.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <future>

#include "support/DownloadFrames.h"
#include "support/DownloadPauses.h"
#include "engine/Link.h"
#include "ports/SystemPorts.h"
#include "engine/ReplyReader.h"
#include "support/SimFolderTest.h"
#include "support/SpawnedSim.h"
#include "support/TestHolderPlaces.h"
#include "sequences/UploadSequence.h"
#include "ports/PosixSerialPort.h"
#include "model/ValueTables.h"
#include "sim/ProcessorFrames.h"

namespace velotune::engine {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::BytesOf;
using testing::LoggedFrame;
using testing::NowUs;
using testing::SpawnedSim;

namespace fs = std::filesystem;

// The handshake frame written on connect, also sent back by the test when it plays the processor.
const Bytes kHandshake{0xAA, 0xAF, 0x0A, 0x01, 0x04, 0x68};

class LinkOnPty : public testing::SimFolderTest {
protected:
    void TearDown() override {
        // The Link is destroyed first, so it no longer holds the ports when the environment
        // variable and the base fixture's state are removed.
        link.reset();
        unsetenv("VELOTUNE_PORTS");
        SimFolderTest::TearDown();
    }

    // VELOTUNE_PORTS as the program would see it, then the machine's ports.
    Link& makeLink(const std::string& ports) {
        // The last argument 1 overwrites any value left over from an earlier test.
        setenv("VELOTUNE_PORTS", ports.c_str(), 1);
        auto map = ports::PortMap::fromEnvironment();
        EXPECT_TRUE(map) << map.text();
        // If the map fails to parse, the failure is recorded and an empty PortMap is used, so the
        // test fails instead of dereferencing an empty result.
        system = std::make_unique<ports::SystemPorts>(map ? *map : ports::PortMap(), testing::TestHolderPlaces());
        link = std::make_unique<Link>(store, *system);
        link->setNoticeHandler([this] { ++notices; });
        return *link;
    }

    ParameterStore store;
    std::unique_ptr<ports::SystemPorts> system;
    std::unique_ptr<Link> link;
    std::atomic<int> notices{0};
};

TEST_F(LinkOnPty, ConnectTriesTheHigherPortFirstAndKeepsTheLowerThatAnswers) {
    SpawnedSim& low = sim("ttyLow");
    // The silent simulator never answers, so the connect must wait out its full time on that port.
    SpawnedSim& high = sim("ttyHigh", {"--silent"});
    Link& l = makeLink("COM3=" + path("ttyLow") + ",COM7=" + path("ttyHigh"));

    const long long start = NowUs();
    const ConnectResult r = l.connect();
    const long long end = NowUs();
    ASSERT_TRUE(r.connected);
    EXPECT_EQ(r.port, 3);
    EXPECT_EQ(l.openPortNumber(), 3);
    ASSERT_EQ(r.attempts.size(), 2u);
    // COM7 is tried before COM3, and it is recorded as giving no answer.
    EXPECT_EQ(r.attempts[0].port, 7);
    EXPECT_EQ(r.attempts[0].outcome, PortAttempt::Outcome::NoAnswer);

    const auto highFrames = high.frames();
    const auto lowFrames = low.frames();
    ASSERT_EQ(highFrames.size(), 1u);
    ASSERT_GE(lowFrames.size(), 1u);
    EXPECT_EQ(highFrames[0].bytes, kHandshake);
    EXPECT_EQ(lowFrames[0].bytes, kHandshake);
    // COM7 had its full 2000 ms before COM3 was tried.
    const long long gapMs = (lowFrames[0].us - highFrames[0].us) / 1000;
    EXPECT_GE(gapMs, 1990);
    EXPECT_LT(gapMs, 3000);
    // The answering port ends the wait early.
    EXPECT_LT((end - lowFrames[0].us) / 1000, 1000);
    // The whole connect took at least the 2000 ms spent on COM7.
    EXPECT_GE((end - start) / 1000, 2000);

    // Nothing goes out after connecting until something changes.
    std::this_thread::sleep_for(200ms);
    // Only the handshake has reached the connected simulator: the sender sends nothing while no
    // value differs.
    EXPECT_EQ(low.frames().size(), 1u);
    store.editCell(cell::kBassLevel, -4.5f);
    std::this_thread::sleep_for(200ms);
    const auto after = low.frames();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].bytes, BytesOf(protocol::LevelFrame(store.working, 1, ChannelId::BassOutput)));
}

TEST_F(LinkOnPty, DownloadSendsEveryFrameInOrderWithItsPauses) {
    SpawnedSim& proc = sim("tty");
    Link& l = makeLink("COM12=" + path("tty"));
    ASSERT_TRUE(l.connect().connected);
    EXPECT_EQ(l.openPortNumber(), 12);

    const long long start = NowUs();
    ASSERT_TRUE(l.download().complete());
    const long long wallMs = (NowUs() - start) / 1000;

    std::this_thread::sleep_for(100ms);
    auto frames = proc.frames();
    // 168 frames are the handshake plus 167 for the download and its round trip. Erasing the
    // handshake lines the rest up with the expected download.
    ASSERT_EQ(frames.size(), 168u);  // the handshake, the download and its round trip
    frames.erase(frames.begin());
    const auto expected = testing::ExpectedDownload(store);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(frames[i].bytes, expected[i]) << "frame " << i;

    testing::ExpectDownloadPauses(frames);
    EXPECT_GE(wallMs, 8400);
    // The download is expected to take at least 8400 ms of pauses and at most 20% more.
    EXPECT_LT(wallMs, 8400 * 1.2);
}

TEST_F(LinkOnPty, UploadBringsBackWhatTheDownloadStored) {
    // Table values, some of which the line cuts (Q 0.7 goes out as 0.69).
    for (int k = 0; k < kModeCount; ++k)
        for (int b = 1; b <= kBandCount; ++b) {
            // Gains of −0.5 dB × (band + mode index); for example, mode 2, band 3 gives −2.5 dB.
            store.bank[k].setCell(BandGainCell(1, b), -0.5f * static_cast<float>(b + k));
            for (int c = 0; c < kChannelCount; ++c)
                store.bank[k].setCell(BandQCell(c, b), QTable[static_cast<std::size_t>(10 + 13 * k)]);
        }
    store.bank[2].setCell(cell::kBassLowPassFrequency, 20600.f);
    store.bank[3].setCell(cell::kTrebleLimiterThreshold, -68.f);
    const ModeBankValues sent = store.bankValues();

    sim("tty");
    Link& l = makeLink("COM1=" + path("tty"));
    ASSERT_TRUE(l.connect().connected);
    ASSERT_TRUE(l.download().complete());

    // Resetting to the factory bank means only the upload can bring the stored values back.
    store.setBankValues(FactoryModeBank());
    l.requestUpload();
    for (int i = 0; i < 1000 && l.uploadState() != UploadState::Finished; ++i) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(l.uploadState(), UploadState::Finished);
    EXPECT_EQ(notices.load(), 2);
    const ModeBankValues back = store.bankValues();
    for (int k = 0; k < kModeCount; ++k)
        for (int n = 1; n < kCellCount; ++n) {
            // These cells are left out of the download, so they are not compared.
            if (n == 96 || n == 102 || n == 111 || n == 113 || n == 117 || n == 119) continue;  // not downloaded
            EXPECT_EQ(back[k][n], sent[k][n]) << "mode " << k << " cell " << n;
        }
}

// The stored modes bit for bit.
Bytes BankBytes(const ParameterStore& store) {
    const ModeBankValues bank = store.bankValues();
    // Comparing the raw bytes catches differences that float == misses, such as the sign of a zero
    // or the bits of a NaN.
    Bytes out(sizeof bank);
    std::memcpy(out.data(), &bank, sizeof bank);
    return out;
}

// After an upload UploadState stays Finished: a verify must still wait for its own
// upload, and whatever of an upload comes after its verify has given the
// scratch bank back must not reach the stored modes.
TEST_F(LinkOnPty, EachVerifyWaitsForItsOwnUploadAndLeavesTheStoredModesAlone) {
    sim("tty");
    Link& l = makeLink("COM1=" + path("tty"));
    ASSERT_TRUE(l.connect().connected);

    long long start = NowUs();
    // A plain upload first sets UploadState to Finished and gives the time a full upload takes.
    ASSERT_TRUE(sequences::RunUploadSequence(l).complete());
    const long long uploadMs = (NowUs() - start) / 1000;
    // Bank index 1 is the mode reported as Mode2(Club), so each verify should find exactly this
    // one difference.
    store.bank[1].setCell(BandGainCell(0, 3), 1.8f);
    const Bytes bank = BankBytes(store);

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        start = NowUs();
        const sequences::VerifyOutcome v = sequences::RunVerifySequence(l, store.bankValues());
        const long long verifyMs = (NowUs() - start) / 1000;
        ASSERT_TRUE(v.upload.complete()) << sequences::DescribeUploadOutcome(v.upload);
        EXPECT_EQ(sequences::VerifyReportText(v.differences),
                  "1 setting differs between the processor and the expected modes:\n"
                  "Mode2(Club)  Input band 3 gain: expected 1.8 dB, processor 0 dB\n");
        // A verify that took less than 90% of an upload's time would have trusted the earlier
        // Finished state instead of waiting for its own upload.
        EXPECT_GE(verifyMs, uploadMs * 9 / 10);
        std::printf("verify %d took %lld ms; the upload %lld ms\n", i + 1, verifyMs, uploadMs);
        // The verify uploaded into its own storage, so the stored modes stay byte-for-byte
        // unchanged.
        EXPECT_EQ(BankBytes(store), bank);
    }

    // A verify that gives up half-way: the rest of its upload is dropped.
    UploadScratch scratch;
    // Taking the start count first lets the loop tell this upload apart from the earlier ones. It
    // waits up to 500 × 10 ms for the upload to begin and deliver 20 settings.
    const std::uint64_t starts = l.uploadStarts();
    l.requestUpload(&scratch);
    for (int i = 0; i < 500 && (l.uploadStarts() == starts || l.uploadSettingsReceived() < 20); ++i)
        std::this_thread::sleep_for(10ms);
    // Releasing the scratch mid-upload must stop any later settings from being counted or stored.
    l.releaseUploadScratch();
    const int kept = l.uploadSettingsReceived();
    EXPECT_LT(kept, Link::kUploadSettingCount);
    for (int i = 0; i < 1000 && l.uploadState() != UploadState::Finished; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(l.uploadState(), UploadState::Finished);
    EXPECT_EQ(l.uploadSettingsReceived(), kept);
    // The line has gone quiet, and the stored modes are as they were.
    std::uint64_t taken = l.framesTaken();
    // Waits until no frame has been taken for a whole 300 ms, so the rest of the upload has
    // arrived before the stored modes are checked.
    do {
        taken = l.framesTaken();
        std::this_thread::sleep_for(300ms);
    } while (l.framesTaken() != taken);
    EXPECT_EQ(BankBytes(store), bank);
}

TEST_F(LinkOnPty, RecallAndResetReachTheProcessor) {
    SpawnedSim& proc = sim("tty");
    Link& l = makeLink("COM2=" + path("tty"));
    // Made before connect(), so it must write nothing; the frame count below shows that.
    l.writeModeRecall(1);  // not connected: nothing
    ASSERT_TRUE(l.connect().connected);
    store.recallMode(2);
    EXPECT_EQ(l.writeModeRecall(2), Delivery::Confirmed);
    l.writeChannelReset(ChannelId::BassOutput, 2);
    std::this_thread::sleep_for(100ms);
    const auto frames = proc.frames();
    ASSERT_EQ(frames.size(), 4u);  // the handshake, the recall and its round trip, the reset
    EXPECT_EQ(frames[1].bytes, (Bytes{0xAA, 0xAF, 0x09, 0x01, 0x02, 0x65}));
    EXPECT_EQ(frames[2].bytes, (Bytes{0xAA, 0xAF, 0x0A, 0x01, 0x04, 0x68}));
    // The recall and its round-trip frame are at least 45 ms apart.
    EXPECT_GE((frames[2].us - frames[1].us) / 1000, 45);
    EXPECT_EQ(frames[3].bytes, (Bytes{0xAA, 0xAF, 0x02, 0x02, 0x21, 0x01, 0x7F}));
}

TEST_F(LinkOnPty, UnplugDuringADownloadStopsItAndReportsTheLoss) {
    // The simulator disappears 2000 ms after it starts, part way through a download that takes
    // over 8 s.
    SpawnedSim& proc = sim("tty", {"--vanish-after", "2000"});
    Link& l = makeLink("COM4=" + path("tty"));
    ASSERT_TRUE(l.connect().connected);
    const long long start = NowUs();
    const DownloadReport r = l.download();
    const long long tookMs = (NowUs() - start) / 1000;
    EXPECT_EQ(r.result, DownloadResult::PortLost);
    EXPECT_GT(r.framesSent, 10);
    EXPECT_LT(tookMs, 3000);  // the vanish came at about 2000 ms after start
    EXPECT_FALSE(l.connected());
    EXPECT_EQ(l.openPortNumber(), 0);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(notices.load(), 1);
    // Fewer than a full download's frames reached the simulator, so the download really did stop.
    EXPECT_LT(proc.frames().size(), 167u);
    // Handling the loss again after the link already noticed it leaves the port closed.
    l.handlePortLost();
    EXPECT_FALSE(l.portOpen());
}

TEST_F(LinkOnPty, UnplugWhileIdleIsNoticedWithinAPass) {
    SpawnedSim& proc = sim("tty");
    Link& l = makeLink("COM4=" + path("tty"));
    ASSERT_TRUE(l.connect().connected);
    const long long before = NowUs();
    proc.stop();  // SIGTERM removes the link and closes the pty
    while (l.connected() && NowUs() - before < 2'000'000) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(l.connected());
    EXPECT_LT((NowUs() - before) / 1000, 500);
    std::this_thread::sleep_for(50ms);
    // The loss is reported exactly once.
    EXPECT_EQ(notices.load(), 1);
}

// The test plays the processor on a pty master of its own.
class LinkOnRawPty : public LinkOnPty {
protected:
    void SetUp() override {
        LinkOnPty::SetUp();
        char name[256] = {};
        // The slave is set to raw mode so the terminal neither echoes nor translates bytes, and
        // the Link sees exactly what the master writes.
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        slavePath = name;
    }
    void TearDown() override {
        LinkOnPty::TearDown();
        close(master);
        close(slave);
    }
    // Polls the master in 10 ms steps until count bytes arrive or the deadline passes. It can
    // return fewer bytes, or more, since each read takes up to 64.
    Bytes readMaster(std::size_t count, std::chrono::milliseconds within) {
        Bytes out;
        const long long deadline = NowUs() + within.count() * 1000;
        while (out.size() < count && NowUs() < deadline) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            std::uint8_t buf[64];
            const ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) out.insert(out.end(), buf, buf + n);
        }
        return out;
    }
    void send(const Bytes& bytes) { ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    void connectAnswering() {
        Link& l = makeLink("COM1=" + slavePath);
        // connect() blocks while it waits for an answer, so it runs on another thread while the
        // test reads the handshake and answers it.
        auto result = std::async(std::launch::async, [&] { return l.connect(); });
        ASSERT_EQ(readMaster(6, 2000ms), kHandshake);
        send(kHandshake);
        ASSERT_TRUE(result.get().connected);
    }

    int master = -1;
    int slave = -1;
    std::string slavePath;
};

TEST_F(LinkOnRawPty, AFrameSplitAcrossReadsIsStillTaken) {
    connectAnswering();
    // The float's bit pattern, written below lowest byte first.
    const std::uint32_t threshold = std::bit_cast<std::uint32_t>(-12.0f);
    // Mode2, Treble Output; the checksum last.
    Bytes limiter{0xAA, 0xAF, 0x05, 0x0A, 0x22, static_cast<std::uint8_t>(threshold),
                  static_cast<std::uint8_t>(threshold >> 8), static_cast<std::uint8_t>(threshold >> 16),
                  static_cast<std::uint8_t>(threshold >> 24), 50, 0x01, 0xF4, 0x00, 0x64};
    unsigned sum = 0;
    for (std::uint8_t b : limiter) sum += b;
    // The checksum is the low 8 bits of the sum of every byte before it.
    limiter.push_back(static_cast<std::uint8_t>(sum));
    for (int round = 0; round < 5; ++round) {
        // Clearing the value each round means a stale −12 from the previous round cannot pass.
        store.bank[1].setCell(cell::kTrebleLimiterThreshold, 0.f);
        // At 9600 baud the bytes trickle in; here the first ten come, then a
        // pause longer than the reader's poll, then the rest.
        const Bytes head(limiter.begin(), limiter.begin() + 10);
        send(head);
        std::this_thread::sleep_for(15ms);
        send(Bytes(limiter.begin() + 10, limiter.end()));
        // Gives the reader time to join the two halves and store the setting.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(store.bank[1].cell(cell::kTrebleLimiterThreshold), -12.f) << "round " << round;
        EXPECT_EQ(store.bank[1].cell(cell::kTrebleLimiterAttack), 500.f);
    }
}

// A reader held up on a busy machine finds the upload already queued, frame
// behind frame, more than its buffer holds: every setting is still taken.
TEST_F(LinkOnRawPty, AnUploadQueuedBackToBackLosesNoSetting) {
    connectAnswering();
    ModeBankValues modes = FactoryModeBank();
    for (int k = 0; k < kModeCount; ++k)
        for (int b = 1; b <= kBandCount; ++b) modes[k][BandGainCell(2, b)] = -0.5f * static_cast<float>(b + k);
    Bytes all = sim::UploadStartNotice();
    for (const Bytes& frame : sim::UploadSettingFrames(modes)) all.insert(all.end(), frame.begin(), frame.end());
    const Bytes end = sim::UploadEndNotice();
    all.insert(all.end(), end.begin(), end.end());
    // The whole upload is sent in one write and is more than twice the reader's buffer, so the
    // reader must drain it in several fills without losing a frame.
    ASSERT_GT(all.size(), 2u * ReplyReader::kBufferSize);
    send(all);
    for (int i = 0; i < 200 && link->uploadState() != UploadState::Finished; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(link->uploadState(), UploadState::Finished);
    // Every upload setting was counted, none dropped at a buffer boundary.
    EXPECT_EQ(link->uploadSettingsReceived(), Link::kUploadSettingCount);
    for (int k = 0; k < kModeCount; ++k)
        for (int b = 1; b <= kBandCount; ++b)
            EXPECT_EQ(store.bank[k].cell(BandGainCell(2, b)), modes[k][BandGainCell(2, b)]) << k << " " << b;
}

TEST_F(LinkOnRawPty, AGarbageFloodIsDroppedAndTheLinkCarriesOn) {
    connectAnswering();
    Bytes flood(4000);
    // The mask keeps every byte at or below 0x7F, so none matches the 0xAA that opens every frame
    // in this file. For example, i = 0 gives 11 and i = 1 gives 48.
    for (std::size_t i = 0; i < flood.size(); ++i) flood[i] = static_cast<std::uint8_t>((i * 37 + 11) & 0x7F);
    send(flood);
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(link->connected());
    // Garbage neither drops the link nor raises a notice.
    EXPECT_EQ(notices.load(), 0);

    // A valid frame right after the flood must still be recognised: it starts an upload and raises
    // the first notice.
    send(Bytes{0xAA, 0xAF, 0x0B, 0x01, 0x05, 0x6A});
    for (int i = 0; i < 100 && link->uploadState() != UploadState::Started; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(link->uploadState(), UploadState::Started);
    EXPECT_EQ(notices.load(), 1);

    // The sender still works after the flood.
    store.editCell(cell::kInputLevel, -3.f);
    // Nine bytes are exactly one level frame, which shows the sender writes normally after the
    // flood.
    EXPECT_EQ(readMaster(9, 1000ms), BytesOf(protocol::LevelFrame(store.working, 1, ChannelId::Input)));
}

}  // namespace
}  // namespace velotune::engine
