// The simulated processor's logic: decoding commands, keeping modes, replying.
#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/Frames.h"
#include "protocol/ReplyParser.h"
#include "sim/ProcessorModel.h"

namespace velotune::sim {
namespace {

// Reads two hex digits, then skips the separator, stepping three characters at a time. The loop
// needs i + 1 < size, so a trailing space or lone digit is ignored: "AA AF" gives pairs at 0 and
// 3. std::stoi throws on a non-hex pair.
Bytes Hex(const std::string& text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 3) out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// All feeds share this one time point, so a partial frame can only expire in the test that moves
// the clock forward.
const Clock::time_point kT0{};

// Every cell of every mode holds a value no command writes by accident.
ModeBankValues Sentinels() {
    // With every cell preset, comparing the whole bank catches any write besides the expected
    // ones.
    ModeBankValues bank{};
    for (auto& mode : bank) mode.fill(-777.0f);
    return bank;
}

// A mode index from 0, a cell index, and the float that cell should hold after the frame.
struct CellExpectation {
    int mode;
    int cell;
    float value;
};

// The worked examples of the frame format, seen from the processor.
TEST(SimProcessorModel, DecodesTheWorkedExamples) {
    struct Case {
        std::string bytes;
        std::vector<CellExpectation> cells;
    };
    const std::vector<Case> cases{
        {"AA AF 01 0A 10 00 B0 03 00 00 3F 00 00 45 AB", {{0, 3, 3.0f}, {0, 4, 63.0f}, {0, 5, 0.69f}}},
        {"AA AF 05 08 11 B1 0A 64 01 2C 00 1E E1", {{0, 105, -10.0f}, {0, 116, 100.0f}, {0, 106, 300.0f}, {0, 107, 30.0f}}},
        {"AA AF 00 04 22 B1 06 00 36", {{1, 1, -6.0f}}},
        {"AA AF 03 05 12 07 D0 00 07 51", {{0, 97, 2000.0f}, {0, 98, 7.0f}}},
        {"AA AF 06 03 10 02 32 A6", {{0, 96, 2.5f}}},
        {"AA AF 07 02 11 03 76", {{0, 111, 1.0f}}},   // Mute carries cell + 2
        {"AA AF 08 02 12 01 76", {{0, 103, 1.0f}}},
        {"AA AF 08 02 10 01 74", {{0, 118, 1.0f}}},   // Input: the location
        {"AA AF 04 05 41 50 78 00 05 70", {{3, 110, 20600.0f}, {3, 104, 5.0f}}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh model, so one case's writes cannot leak into the next.
        ProcessorModel model(Sentinels());
        const Bytes frame = Hex(c.bytes);
        // Setting commands give no reply, but each frame is still recorded with its exact bytes.
        EXPECT_TRUE(model.feed(frame, kT0).empty()) << c.bytes;
        ASSERT_EQ(model.receivedFrames().size(), 1u) << c.bytes;
        EXPECT_EQ(model.receivedFrames()[0].bytes, frame);

        // The expected bank is the sentinels with only the listed cells overwritten, so EXPECT_EQ
        // fails on both missing writes and stray ones.
        ModeBankValues expected = Sentinels();
        for (const CellExpectation& e : c.cells) expected[e.mode][e.cell] = e.value;
        EXPECT_EQ(model.modes(), expected) << c.bytes;
    }
}

TEST(SimProcessorModel, RecallResetAndMarksChangeOnlyWhatTheyName) {
    ProcessorModel model;
    // Kind 09 recalls the mode in its body byte.
    model.feed(Hex("AA AF 09 01 02 65"), kT0);
    EXPECT_EQ(model.currentMode(), 2);
    model.feed(Hex("AA AF 09 01 07 6A"), kT0);  // no such mode: ignored
    EXPECT_EQ(model.currentMode(), 2);

    // Kind 0C with body 07 sets the downloading flag, and body 08 clears it.
    model.feed(Hex("AA AF 0C 01 07 6D"), kT0);
    EXPECT_TRUE(model.downloading());
    model.feed(Hex("AA AF 0C 01 08 6E"), kT0);
    EXPECT_FALSE(model.downloading());

    // Mode4's Input gains are not zero by default; a reset of Input, Mode4 zeroes them.
    ModeBankValues expected = model.modes();
    for (int band = 1; band <= kBandCount; ++band) {
        expected[3][BandGainCell(0, band)] = 0.0f;
        expected[3][BandQCell(0, band)] = 0.7f;
    }
    // Fails if the reset would have nothing to change, which would make the next check prove
    // nothing.
    ASSERT_NE(expected, model.modes());
    model.feed(Hex("AA AF 02 02 40 01 9E"), kT0);
    EXPECT_EQ(model.modes(), expected);
    // Five frames, including the ignored recall of mode 7: frames are recorded whether or not they
    // are acted on.
    EXPECT_EQ(model.receivedFrames().size(), 5u);
}

// B0 marks a positive value and B1 a negative one. The two middle bytes are the whole part, high
// byte first, and the last byte adds hundredths. For example, 0x50, 0x78 gives 0x5078 = 20600, and
// 12 with 50 gives 12.5.
TEST(SimProcessorModel, DecoderKeepsSignAndTruncatedHundredths) {
    struct Case {
        std::uint8_t sign, high, low, hundredths;
        float value;
    };
    const std::vector<Case> cases{
        {0xB0, 0, 0, 69, 0.69f}, {0xB0, 0, 23, 89, 23.89f}, {0xB0, 0, 12, 50, 12.5f},
        {0xB1, 0, 3, 25, -3.25f}, {0xB1, 0, 0, 50, -0.5f},  {0xB0, 0x4E, 0x20, 0, 20000.0f},
        {0xB0, 0x50, 0x78, 0, 20600.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeCommandValue(c.sign, c.high, c.low, c.hundredths), c.value) << c.value;
    // -0.0f == 0.0f holds for floats, so only signbit can show that B1 keeps the sign on zero.
    EXPECT_TRUE(std::signbit(DecodeCommandValue(0xB1, 0, 0, 0)));
    EXPECT_FALSE(std::signbit(DecodeCommandValue(0xB0, 0, 0, 0)));
}

TEST(SimProcessorModel, AnswersHandshakeAndUploadWithTheReplyLayouts) {
    ProcessorModel model;
    // The handshake is echoed byte for byte. The same kind with another body gets no reply.
    EXPECT_EQ(model.feed(Hex("AA AF 0A 01 04 68"), kT0), std::vector<Bytes>{Hex("AA AF 0A 01 04 68")});
    EXPECT_TRUE(model.feed(Hex("AA AF 0A 01 05 69"), kT0).empty());  // not the handshake body

    const std::vector<Bytes> replies = model.feed(Hex("AA AF 0B 01 05 6A"), kT0);
    // An opening echo, then 45 frames for each of the 4 modes, then a closing frame with body 06:
    // 182 frames in all.
    ASSERT_EQ(replies.size(), 2u + 4u * 45u);
    EXPECT_EQ(replies.front(), Hex("AA AF 0B 01 05 6A"));
    EXPECT_EQ(replies.back(), Hex("AA AF 0B 01 06 6B"));
    // Mode1, Input: location byte, then the level as a raw float (-10 = 00 00 20 C1).
    EXPECT_EQ(replies[1], Hex("AA AF 08 02 10 00 73"));
    EXPECT_EQ(replies[2], Hex("AA AF 00 05 10 00 00 20 C1 4F"));
    // Mode1, Bass limiter: threshold float, ratio byte, attack and release words high byte first.
    const Bytes bassLimiter = Hex("AA AF 05 0A 11 00 00 20 C1 64 01 2C 00 1E 09");
    EXPECT_NE(std::find(replies.begin(), replies.end(), bassLimiter), replies.end());
    for (const Bytes& r : replies) {
        ASSERT_GE(r.size(), 6u);
        // Five framing bytes (two start bytes, kind, length, checksum) plus the body length in
        // r[3]. For example, "AA AF 0A 01 04 68" is 1 + 5 = 6 bytes.
        EXPECT_EQ(r.size(), r[3] + 5u);
        // The checksum covers every byte before it.
        EXPECT_EQ(r.back(), FrameChecksum(std::span(r).first(r.size() - 1)));
    }
}

TEST(SimProcessorModel, UploadRoundTripsThroughTheLinksReplyParser) {
    // Distinct values everywhere; byte and word cells hold what their fields can carry.
    ModeBankValues bank{};
    for (int m = 0; m < kModeCount; ++m)
        for (int n = 0; n < kCellCount; ++n) bank[m][n] = static_cast<float>(m * 1000 + n) + 0.375f;
    for (int m = 0; m < kModeCount; ++m) {
        // Byte-sized cells get 10m + n % 7, which is at most 36. Word cells get 300m + 11n, at
        // most 900 + 1177 = 2077, which fits 16 bits.
        for (int n : {98, 102, 103, 104, 109, 111, 112, 114, 115, 116, 118}) bank[m][n] = static_cast<float>(10 * m + n % 7);
        for (int n : {94, 95, 100, 101, 106, 107}) bank[m][n] = static_cast<float>(300 * m + n * 11);
    }
    bank[2][cell::kTrebleMute] = 1.0f;  // a Mute reply carries the cell as is

    ProcessorModel model(bank);
    ModeBankValues uploaded{};
    for (const Bytes& reply : model.feed(Hex("AA AF 0B 01 05 6A"), kT0)) {
        const protocol::ReplyAction action = protocol::ParseReply(reply);
        // The opening and closing frames parse to other kinds and carry no cells.
        if (action.kind != protocol::ReplyAction::Kind::StoreCells) continue;
        for (int i = 0; i < action.cellCount; ++i)
            uploaded[action.record][action.cells[i].cell] = std::bit_cast<float>(action.cells[i].bits);
    }
    for (int m = 0; m < kModeCount; ++m)
        for (int n = 0; n < kCellCount; ++n) {
            // Spare cells are never sent, so they keep the 0 from uploaded{}.
            const bool spare = n == cell::kSpare113 || n == cell::kSpare117 || n == cell::kSpare119;
            EXPECT_EQ(uploaded[m][n], spare ? 0.0f : bank[m][n]) << "mode " << m << " cell " << n;
        }
}

// A download built by the link's own encoder lands in the processor's modes.
TEST(SimProcessorModel, DownloadFromTheLinksEncoderIsKept) {
    ParameterStore store;
    ModeBankValues sent = FactoryModeBank();
    for (int m = 0; m < kModeCount; ++m)
        for (int c = 0; c < kChannelCount; ++c)
            for (int b = 1; b <= kBandCount; ++b) {
                // Values in quarter dB, for example band 1 in mode index 3 gives -2.25 * (1 - 3) =
                // 4.5. These survive the hundredths encoding exactly.
                sent[m][BandGainCell(c, b)] = -2.25f * static_cast<float>(b - m);
                sent[m][BandQCell(c, b)] = 0.5f + static_cast<float>(b);  // exact in hundredths
            }
    sent[3][cell::kBassLevel] = -12.5f;
    sent[1][cell::kBassLimiterAttack] = 1234.0f;
    store.setBankValues(sent);

    Bytes stream;
    // Concatenates every frame into one stream, so parsing is tested on frames that follow each
    // other with no gap.
    auto add = [&](const protocol::CommandFrame& f) { stream.insert(stream.end(), f.bytes().begin(), f.bytes().end()); };
    for (int m = 0; m < kModeCount; ++m) {
        // The mode byte in frames comes from ModeIndexOfBank, not from the bank index itself.
        const std::uint8_t mode = ModeIndexOfBank(m);
        const ModeRecord& r = store.bank[m];
        for (ChannelId c : {ChannelId::Input, ChannelId::TrebleOutput, ChannelId::BassOutput}) {
            add(protocol::PhaseLocationFrame(r, mode, c));
            // The Input channel gets no level frame.
            if (c != ChannelId::Input) add(protocol::LevelFrame(r, mode, c));
            // The filter frames are optional and are only sent when the encoder returns one.
            if (auto f = protocol::LowPassFrame(r, mode, c)) add(*f);
            add(protocol::LimiterFrame(r, mode, c));
            if (auto f = protocol::HighPassFrame(r, mode, c)) add(*f);
            for (int b = 0; b < kBandCount; ++b) add(protocol::EqBandFrame(r, mode, c, b));
        }
    }
    ModeBankValues start = Sentinels();
    ProcessorModel model(start);
    EXPECT_TRUE(model.feed(stream, kT0).empty());
    // 41 frames per mode, with nothing discarded, means every frame in the stream was parsed.
    EXPECT_EQ(model.receivedFrames().size(), 4u * 41u);
    EXPECT_EQ(model.discardedBytes(), 0u);
    for (int m = 0; m < kModeCount; ++m)
        for (int n = 0; n < kCellCount; ++n) {
            // Not part of a download: Input level, delay, mutes and the spares.
            const bool carried = n != 0 && n != 96 && n != 102 && n != 111 && n != 113 && n != 117 && n != 119;
            EXPECT_EQ(model.modes()[m][n], carried ? sent[m][n] : -777.0f) << "mode " << m << " cell " << n;
        }
}

TEST(SimProcessorModel, AnySplitGivesTheSameResult) {
    // Six frames: handshake, two settings, recall of mode 2, a mute, and an upload request that
    // produces replies.
    const Bytes stream = Hex(
        "AA AF 0A 01 04 68 AA AF 01 0A 10 00 B0 03 00 00 3F 00 00 45 AB AA AF 05 08 11 B1 0A 64 01 2C 00 1E E1 "
        "AA AF 09 01 02 65 AA AF 07 02 11 03 76 AA AF 0B 01 05 6A ");
    ProcessorModel whole;
    const auto wholeReplies = whole.feed(stream, kT0);
    for (std::size_t piece : {1u, 2u, 5u, 7u, 13u}) {
        ProcessorModel split;
        std::vector<Bytes> replies;
        for (std::size_t i = 0; i < stream.size(); i += piece) {
            // The last piece is cut to what remains. With piece 7, for example, it is the final
            // size % 7 bytes.
            const auto part = std::span(stream).subspan(i, std::min(piece, stream.size() - i));
            // Equal results show feed keeps an unfinished frame across calls and replies only once
            // a frame completes.
            for (Bytes& r : split.feed(part, kT0)) replies.push_back(std::move(r));
        }
        EXPECT_EQ(replies, wholeReplies) << piece;
        EXPECT_EQ(split.modes(), whole.modes()) << piece;
        EXPECT_EQ(split.receivedFrames().size(), 6u) << piece;
        EXPECT_EQ(split.currentMode(), 2) << piece;
    }
}

TEST(SimProcessorModel, NoiseIsSkippedAndAStalledFrameExpires) {
    using std::chrono::milliseconds;
    ProcessorModel model;
    // Garbage, a frame with a wrong checksum, a known kind with a wrong length.
    EXPECT_TRUE(model.feed(Hex("00 FF AA 13 AA AF 0A 01 04 69 AA AF 0A 02 04 00 69 "), kT0).empty());
    EXPECT_TRUE(model.receivedFrames().empty());
    EXPECT_EQ(model.feed(Hex("AA AF 0A 01 04 68"), kT0).size(), 1u);

    // A start mark whose frame never completes must not swallow the next handshake for long.
    EXPECT_TRUE(model.feed(Hex("AA AF 01 0A 10"), kT0).empty());
    EXPECT_TRUE(model.hasPartialFrame());
    // An empty feed only advances the clock, and 100 ms is not enough to drop the partial frame.
    EXPECT_TRUE(model.feed({}, kT0 + milliseconds(100)).empty());
    EXPECT_TRUE(model.hasPartialFrame());
    // One millisecond past kStaleFrame, the partial frame is dropped.
    EXPECT_TRUE(model.feed({}, kT0 + ProcessorModel::kStaleFrame + milliseconds(1)).empty());
    EXPECT_FALSE(model.hasPartialFrame());
    EXPECT_EQ(model.feed(Hex("AA AF 0A 01 04 68"), kT0 + milliseconds(200)).size(), 1u);

    // A kind the processor does not know is recorded and ignored.
    const ModeBankValues before = model.modes();
    // Three recorded frames: the two handshakes and this unknown kind 0D.
    EXPECT_TRUE(model.feed(Hex("AA AF 0D 01 00 67"), kT0).empty());
    EXPECT_EQ(model.receivedFrames().size(), 3u);
    EXPECT_EQ(model.modes(), before);
}

}  // namespace
}  // namespace velotune::sim
