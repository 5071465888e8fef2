/*
 * Checks the command-frame builders byte for byte. EncodeValue splits a number into a sign byte,
 * hundredths and a 16-bit magnitude, and TargetByte packs a mode and a channel into one byte. Each
 * builder reads its cells from a ModeRecord and frames them as 0xAA 0xAF, kind, length, body and
 * checksum. The fixture starts each builder test from the factory record of mode 0, so every
 * expected frame follows from FactoryMode(0) plus the cells that test sets.
 */
#include "protocol/Frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace velotune::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies a frame's bytes into a vector so gtest can compare and print whole frames.
Bytes Of(const CommandFrame& f) { return Bytes(f.bytes().begin(), f.bytes().end()); }

struct EncodeCase {
    double value;
    DeviceValue expected;
};

// Worked cases: 12.5 gives hundredths 50 and low 12, and 20000 is 0x4E20, so low 0x20 and high
// 0x4E. 65794 keeps only its low 16 bits, 258 = 0x0102. Fractions are cut, not rounded, so 0.7f,
// stored just below 0.7, gives 69. NaN and infinities give a zero magnitude but keep their sign
// byte, and -0.0 gets 0xB1 like any negative.
TEST(EncodeValue, TruncatesAndSplitsAsTheWireFormatSays) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<EncodeCase> cases{
        {0.7f, {0xB0, 69, 0, 0}},        // 0.699999988 loses a hundredth
        {23.9f, {0xB0, 89, 23, 0}},
        {0.4f, {0xB0, 40, 0, 0}},
        {12.5f, {0xB0, 50, 12, 0}},
        {-3.25f, {0xB1, 25, 3, 0}},
        {20000.0f, {0xB0, 0, 0x20, 0x4E}},
        {20600.0f, {0xB0, 0, 0x78, 0x50}},
        {-0.5f, {0xB1, 50, 0, 0}},
        {-0.0f, {0xB1, 0, 0, 0}},
        {0.0f, {0xB0, 0, 0, 0}},
        {65536.0f + 258.0f, {0xB0, 0, 0x02, 0x01}},  // only the low 16 bits
        {-1e30f, {0xB1, 0, 0, 0}},                   // 1e30f is a multiple of 2^16
        {1e30f + 0.0f, {0xB0, 0, 0, 0}},
        {static_cast<double>(0x7FFFFF80), {0xB0, 0, 0x80, 0xFF}},
        {nan, {0xB0, 0, 0, 0}},
        {-nan, {0xB1, 0, 0, 0}},
        {inf, {0xB0, 0, 0, 0}},
        {-inf, {0xB1, 0, 0, 0}},
        {3.0 + 2.0, {0xB0, 0, 5, 0}},
    };
    for (const auto& c : cases) {
        const DeviceValue d = EncodeValue(c.value);
        SCOPED_TRACE(std::to_string(c.value));
        EXPECT_EQ(d.sign, c.expected.sign);
        EXPECT_EQ(d.hundredths, c.expected.hundredths);
        EXPECT_EQ(d.low, c.expected.low);
        EXPECT_EQ(d.high, c.expected.high);
    }
}

// The mode nibble is the position of the single set bit plus one (1 -> 1, 2 -> 2, 4 -> 3, 8 -> 4).
// The low nibble is the channel code: Input 0, Bass 1, Treble 2.
TEST(TargetByte, ModeInHighNibbleAndTrebleBassSwapped) {
    EXPECT_EQ(TargetByte(1, ChannelId::Input), 0x10);
    EXPECT_EQ(TargetByte(2, ChannelId::TrebleOutput), 0x22);
    EXPECT_EQ(TargetByte(4, ChannelId::BassOutput), 0x31);
    EXPECT_EQ(TargetByte(8, ChannelId::BassOutput), 0x41);
    // A ModeIndex that is not one-hot has no mode number.
    EXPECT_EQ(TargetByte(3, ChannelId::Input), 0x00);
    // 0xFF is not one-hot either, so the mode nibble is 0 and only the Treble code 2 is left.
    EXPECT_EQ(TargetByte(0xFF, ChannelId::TrebleOutput), 0x02);
    // ChannelOfCode undoes ChannelCode for all three channels and has no channel for code 3.
    for (auto c : {ChannelId::Input, ChannelId::TrebleOutput, ChannelId::BassOutput})
        EXPECT_EQ(ChannelOfCode(ChannelCode(c)), c);
    EXPECT_FALSE(ChannelOfCode(3).has_value());
}

class BuilderTest : public ::testing::Test {
protected:
    void SetUp() override { record.assign(FactoryMode(0)); }
    ModeRecord record;
};

// The last byte of each row is the checksum. For the handshake, 0xAA+0xAF+0x0A+0x01+0x04 = 0x168,
// which ends in 0x68.
TEST_F(BuilderTest, WorkedExamplesByteForByte) {
    record.setCell(cell::kTrebleLevel, -6.0f);
    record.setCell(cell::kInputDelay, 2.5f);
    record.setCell(cell::kBassMute, 1.0f);
    record.setCell(cell::kTreblePhase, 1.0f);
    const std::vector<std::pair<CommandFrame, Bytes>> table{
        {EqBandFrame(record, 1, ChannelId::Input, 0),
         {0xAA, 0xAF, 0x01, 0x0A, 0x10, 0x00, 0xB0, 0x03, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x45, 0xAB}},
        {LimiterFrame(record, 1, ChannelId::BassOutput),
         {0xAA, 0xAF, 0x05, 0x08, 0x11, 0xB1, 0x0A, 0x64, 0x01, 0x2C, 0x00, 0x1E, 0xE1}},
        {LevelFrame(record, 2, ChannelId::TrebleOutput), {0xAA, 0xAF, 0x00, 0x04, 0x22, 0xB1, 0x06, 0x00, 0x36}},
        {*HighPassFrame(record, 1, ChannelId::TrebleOutput), {0xAA, 0xAF, 0x03, 0x05, 0x12, 0x07, 0xD0, 0x00, 0x07, 0x51}},
        {DelayFrame(record, 1), {0xAA, 0xAF, 0x06, 0x03, 0x10, 0x02, 0x32, 0xA6}},
        {*MuteFrame(record, 1, ChannelId::BassOutput), {0xAA, 0xAF, 0x07, 0x02, 0x11, 0x03, 0x76}},
        {PhaseLocationFrame(record, 1, ChannelId::TrebleOutput), {0xAA, 0xAF, 0x08, 0x02, 0x12, 0x01, 0x76}},
        {PhaseLocationFrame(record, 1, ChannelId::Input), {0xAA, 0xAF, 0x08, 0x02, 0x10, 0x00, 0x73}},
        {ModeRecallFrame(2), {0xAA, 0xAF, 0x09, 0x01, 0x02, 0x65}},
        {ChannelResetFrame(1, ChannelId::Input), {0xAA, 0xAF, 0x02, 0x02, 0x10, 0x01, 0x6E}},
        {ChannelResetFrame(2, ChannelId::BassOutput), {0xAA, 0xAF, 0x02, 0x02, 0x21, 0x01, 0x7F}},
        {HandshakeFrame(), {0xAA, 0xAF, 0x0A, 0x01, 0x04, 0x68}},
        {UploadFrame(), {0xAA, 0xAF, 0x0B, 0x01, 0x05, 0x6A}},
        {DownloadStartFrame(), {0xAA, 0xAF, 0x0C, 0x01, 0x07, 0x6D}},
        {DownloadEndFrame(), {0xAA, 0xAF, 0x0C, 0x01, 0x08, 0x6E}},
    };
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(Of(table[i].first), table[i].second);
    }
}

TEST_F(BuilderTest, FiltersAndMuteReadTheirOwnChannelCells) {
    record.setCell(cell::kBassHighPassFrequency, 20600.0f);
    record.setCell(cell::kBassHighPassType, 9.0f);
    record.setCell(cell::kBassLowPassFrequency, 3000.0f);
    record.setCell(cell::kBassLowPassType, 2.0f);
    record.setCell(cell::kTrebleMute, 0.0f);
    // Filter frames carry the frequency high byte first (20600 = 0x5078, 3000 = 0x0BB8), then a
    // zero byte, then the type cell.
    EXPECT_EQ(Of(*HighPassFrame(record, 8, ChannelId::BassOutput)),
              (Bytes{0xAA, 0xAF, 0x03, 0x05, 0x41, 0x50, 0x78, 0x00, 0x09, 0x73}));
    EXPECT_EQ(Of(*LowPassFrame(record, 1, ChannelId::BassOutput)),
              (Bytes{0xAA, 0xAF, 0x04, 0x05, 0x11, 0x0B, 0xB8, 0x00, 0x02, 0x38}));
    EXPECT_EQ(Of(*MuteFrame(record, 1, ChannelId::TrebleOutput)),
              (Bytes{0xAA, 0xAF, 0x07, 0x02, 0x12, 0x02, 0x76}));
    // A Bass Output band carries the Bass channel code and its own band index.
    const CommandFrame bass = EqBandFrame(record, 1, ChannelId::BassOutput, 9);
    EXPECT_EQ(bass.bytes()[4], 0x11);
    EXPECT_EQ(bass.bytes()[5], 9);
    EXPECT_EQ(bass.bytes()[9], 0x3E);  // 16000 Hz: 0x3E80
    EXPECT_EQ(bass.bytes()[10], 0x80);
}

// A builder returns an empty optional when the channel has no such setting, rather than reading a
// cell that holds something else.
TEST_F(BuilderTest, KindsAChannelDoesNotHaveBuildNothing) {
    EXPECT_FALSE(HighPassFrame(record, 1, ChannelId::Input).has_value());
    EXPECT_FALSE(LowPassFrame(record, 1, ChannelId::Input).has_value());
    EXPECT_FALSE(LowPassFrame(record, 1, ChannelId::TrebleOutput).has_value());
    EXPECT_FALSE(MuteFrame(record, 1, ChannelId::Input).has_value());  // cell 93 is the Input limiter threshold
}

// Length and checksum stay valid whatever the cells hold; the last byte 0x24 is the low byte of
// the sum 0x224.
TEST_F(BuilderTest, NonFiniteCellsStillGiveWellFormedFrames) {
    record.setCell(BandGainCell(0, 1), std::numeric_limits<float>::quiet_NaN());
    record.setCell(BandFrequencyCell(0, 1), std::numeric_limits<float>::infinity());
    record.setCell(BandQCell(0, 1), -std::numeric_limits<float>::max());
    const Bytes frame = Of(EqBandFrame(record, 1, ChannelId::Input, 0));
    // gain 0xB0 00 00, frequency 00 00 00, Q: FLT_MAX is a multiple of 2^16 -> 00 00
    EXPECT_EQ(frame, (Bytes{0xAA, 0xAF, 0x01, 0x0A, 0x10, 0x00, 0xB0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x24}));
}

// There is no complement or carry fold: 0xFF+0xFF+0x03 = 0x201 gives 0x01, and an empty range
// gives 0.
TEST(Checksum, IsThePlainLowByteOfTheSum) {
    EXPECT_EQ(Checksum(Bytes{0xFF, 0xFF, 0x03}), 0x01);
    EXPECT_EQ(Checksum(Bytes{}), 0x00);
    EXPECT_EQ(Checksum(Bytes{0xAA, 0xAF, 0x0A, 0x01, 0x04}), 0x68);
}

}  // namespace
}  // namespace velotune::protocol
