/*
 * Checks ParseReply, which turns one frame from the processor into a ReplyAction: cell writes into
 * a mode record, a handshake or upload notice, a mode index, Damaged or Ignore. The Frame and Raw
 * helpers build replies with a correct checksum from a kind, a target byte and parts, so each case
 * changes only what it tests. StartsLikeFrame and ExpectedFrameLength, tested last, say whether
 * collected bytes begin a frame and how long the whole frame will be.
 */
#include "protocol/ReplyParser.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <tuple>
#include <vector>

namespace velotune::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = ReplyAction::Kind;

// bit_cast keeps every bit, so -0.0 and NaN payloads compare exactly where float == would not.
std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Little-endian bytes of a float, as the processor sends raw floats.
Bytes Raw(float f) {
    const std::uint32_t b = Bits(f);
    return {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(b >> 8), static_cast<std::uint8_t>(b >> 16),
            static_cast<std::uint8_t>(b >> 24)};
}

// The length byte counts the body, target included, and the checksum is the low byte of the sum of
// all bytes before it. For example, Frame(0x0A, 0x04, {}) gives AA AF 0A 01 04 68, the handshake.
Bytes Frame(std::uint8_t kind, std::uint8_t target, const std::vector<Bytes>& parts) {
    Bytes body{target};
    for (const Bytes& p : parts) body.insert(body.end(), p.begin(), p.end());
    Bytes f;
    // The 5 is four header bytes plus the checksum.
    f.reserve(body.size() + 5);
    for (std::uint8_t b : {std::uint8_t{0xAA}, std::uint8_t{0xAF}, kind, static_cast<std::uint8_t>(body.size())})
        f.push_back(b);
    for (std::uint8_t b : body) f.push_back(b);
    // The sum is unsigned and only its low byte is kept by the cast below.
    unsigned sum = 0;
    for (auto x : f) sum += x;
    f.push_back(static_cast<std::uint8_t>(sum));
    return f;
}

struct StoreCase {
    std::string name;
    Bytes frame;
    int record;
    std::vector<CellWrite> cells;
};

// The target's high nibble picks the record: nibbles 1 to 4 give records 0 to 3, and nibble 0 also
// gives 0. The channel code picks the cell, so a level goes to cell 0, 2 or 1 for Input, Bass or
// Treble.
TEST(ParseReply, ParameterFramesStoreIntoTheAddressedBankRecord) {
    const std::vector<StoreCase> cases{
        {"level bass mode3", Frame(0x00, 0x31, {Raw(-4.5f)}), 2, {{2, Bits(-4.5f)}}},
        {"level nibble 0 is mode1", Frame(0x00, 0x01, {Raw(1.0f)}), 0, {{2, Bits(1.0f)}}},
        {"level nibble 1 is mode1", Frame(0x00, 0x11, {Raw(1.0f)}), 0, {{2, Bits(1.0f)}}},
        {"level treble mode4", Frame(0x00, 0x42, {Raw(-6.0f)}), 3, {{1, Bits(-6.0f)}}},
        {"eq band treble b9", Frame(0x01, 0x22, {{9}, Raw(1.5f), Raw(20000.f), Raw(0.7f)}), 1,
         {{60, Bits(1.5f)}, {61, Bits(20000.f)}, {62, Bits(0.7f)}}},
        // What the line made of table entries is read back as the entries.
        {"eq band as the line carried 1.8, 26.8, 0.7", Frame(0x01, 0x10, {{0}, Raw(1.79f), Raw(26.79f), Raw(0.69f)}),
         0, {{3, Bits(1.8f)}, {4, Bits(26.8f)}, {5, Bits(0.7f)}}},
        {"eq band as the line carried -1.8, 10.2, 0.42", Frame(0x01, 0x20, {{1}, Raw(-1.79f), Raw(10.19f), Raw(0.41f)}),
         1, {{6, Bits(-1.8f)}, {7, Bits(10.2f)}, {8, Bits(0.42f)}}},
        {"eq band off the tables as reported", Frame(0x01, 0x10, {{0}, Raw(1.83f), Raw(26.85f), Raw(0.7f)}), 0,
         {{3, Bits(1.83f)}, {4, Bits(26.85f)}, {5, Bits(0.7f)}}},
        {"eq band negative zero kept", Frame(0x01, 0x10, {{0}, Raw(-0.0f), Raw(63.f), Raw(0.69f)}), 0,
         {{3, Bits(-0.0f)}, {4, Bits(63.f)}, {5, Bits(0.7f)}}},
        {"lowpass as the line carried 26.8", Frame(0x04, 0x21, {Raw(26.79f), {2}}), 1,
         {{110, Bits(26.8f)}, {104, Bits(2.f)}}},
        {"level is no table value", Frame(0x00, 0x10, {Raw(-1.79f)}), 0, {{0, Bits(-1.79f)}}},
        {"highpass bass", Frame(0x03, 0x11, {Raw(20.f), {9}}), 0, {{108, Bits(20.f)}, {109, Bits(9.f)}}},
        {"highpass treble", Frame(0x03, 0x12, {Raw(2000.f), {7}}), 0, {{97, Bits(2000.f)}, {98, Bits(7.f)}}},
        {"lowpass bass", Frame(0x04, 0x21, {Raw(3000.f), {2}}), 1, {{110, Bits(3000.f)}, {104, Bits(2.f)}}},
        {"limiter bass", Frame(0x05, 0x11, {Raw(-10.f), {100}, {0x01, 0x2C}, {0x00, 0x1E}}), 0,
         {{105, Bits(-10.f)}, {116, Bits(100.f)}, {106, Bits(300.f)}, {107, Bits(30.f)}}},
        {"delay input", Frame(0x06, 0x40, {Raw(2.5f)}), 3, {{96, Bits(2.5f)}}},
        {"mute stored as received", Frame(0x07, 0x11, {{3}}), 0, {{111, Bits(3.f)}}},
        {"mute treble", Frame(0x07, 0x12, {{2}}), 0, {{102, Bits(2.f)}}},
        {"phase treble", Frame(0x08, 0x12, {{1}}), 0, {{103, Bits(1.f)}}},
        {"location input", Frame(0x08, 0x10, {{1}}), 0, {{118, Bits(1.f)}}},
    };
    // EQ gain, frequency and Q, and the low-pass frequency, read as 1.79, 26.79 or 0.69 are stored
    // as 1.8, 26.8 and 0.7. Values such as 1.83, -0.0 and a level of -1.79 keep their bits as
    // received.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The limiter's two-byte fields are high byte first: 0x01 0x2C is stored as 300 and 0x00
        // 0x1E as 30.
        const ReplyAction a = ParseReply(c.frame);
        ASSERT_EQ(a.kind, Kind::StoreCells);
        EXPECT_EQ(a.record, c.record);
        // ASSERT, so a short cell list stops the case before the loop indexes past it.
        ASSERT_EQ(a.cellCount, static_cast<int>(c.cells.size()));
        for (std::size_t i = 0; i < c.cells.size(); ++i) {
            EXPECT_EQ(a.cells[i].cell, c.cells[i].cell);
            EXPECT_EQ(a.cells[i].bits, c.cells[i].bits);
        }
    }
}

// Reply bytes are stored as the float's bit pattern untouched, so a NaN payload survives: bytes 01
// 00 C0 FF read back as 0xFFC00001.
TEST(ParseReply, RawFloatsKeepEveryBit) {
    const Bytes nan{0x01, 0x00, 0xC0, 0xFF};  // a NaN with a payload
    const ReplyAction a = ParseReply(Frame(0x00, 0x10, {nan}));
    ASSERT_EQ(a.kind, Kind::StoreCells);
    EXPECT_EQ(a.cells[0].bits, 0xFFC00001u);
}

// Ignore covers bytes that are not one whole frame and frames the parser has no use for. These
// include a wrong kind, channel code or mode nibble, band index 10, and an echoed channel reset or
// download mark.
TEST(ParseReply, IgnoresWhatItMustNotAct) {
    // Built only so its first 10 bytes can stand as a frame cut off partway.
    Bytes limiter = Frame(0x05, 0x11, {Raw(-10.f), {100}, {0x01, 0x2C}, {0x00, 0x1E}});
    const std::vector<std::pair<std::string, Bytes>> cases{
        {"empty", {}},
        {"garbage", {0x55, 0xAA, 0xAF, 0x0A, 0x01, 0x04, 0x68}},
        {"start mark only", {0xAA, 0xAF}},
        {"handshake wrong checksum byte", {0xAA, 0xAF, 0x0A, 0x01, 0x04, 0x69}},
        {"handshake wrong body", {0xAA, 0xAF, 0x0A, 0x01, 0x05, 0x68}},
        {"handshake length 2", {0xAA, 0xAF, 0x0A, 0x02, 0x04, 0x68}},
        {"upload length 2", {0xAA, 0xAF, 0x0B, 0x02, 0x06, 0x6B}},
        {"upload other byte 5", {0xAA, 0xAF, 0x0B, 0x01, 0x06, 0x6C}},
        {"highpass input", Frame(0x03, 0x10, {Raw(20.f), {9}})},
        {"lowpass treble", Frame(0x04, 0x12, {Raw(20.f), {9}})},
        {"delay on an output", Frame(0x06, 0x11, {Raw(2.f)})},
        {"mute input", Frame(0x07, 0x10, {{3}})},
        {"eq band index 10", Frame(0x01, 0x10, {{10}, Raw(1.f), Raw(1.f), Raw(1.f)})},
        {"mode nibble 5", Frame(0x00, 0x50, {Raw(1.f)})},
        {"channel code 3", Frame(0x00, 0x13, {Raw(1.f)})},
        {"channel reset", Frame(0x02, 0x10, {{1}})},
        {"download mark", {0xAA, 0xAF, 0x0C, 0x01, 0x07, 0x6D}},
        {"unknown kind", Frame(0x0D, 0x10, {Raw(1.f)})},
        {"recall mode 4", {0xAA, 0xAF, 0x09, 0x01, 0x04, 0x67}},
        {"recall length 2", {0xAA, 0xAF, 0x09, 0x02, 0x01, 0x00, 0x65}},
        {"limiter first 10 bytes", Bytes(limiter.begin(), limiter.begin() + 10)},
        {"eq band 17 bytes", Bytes(17, 0xAA)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ParseReply(bytes).kind, Kind::Ignore);
    }
}

// A setting or a mode report changes what is stored: the line's damage must
// not get in. Whole with a wrong sum it is Damaged (counted by the reader);
// without its checksum byte it is not yet a frame.
TEST(ParseReply, SettingsAndModeReportsNeedTheirChecksum) {
    const Bytes level = Frame(0x00, 0x10, {Raw(-4.5f)});
    // Takes the frame by value and flips the lowest bit of one byte, so each case damages its own
    // copy.
    const auto flipped = [](Bytes b, std::size_t at) {
        b[at] ^= 0x01;
        return b;
    };
    // A whole setting or mode report with a wrong sum is Damaged. The same frame without its
    // checksum byte is Ignore, as is one whose sum is right but whose body is too short for its
    // kind.
    const std::vector<std::tuple<std::string, Bytes, Kind>> cases{
        {"level value byte", flipped(level, 6), Kind::Damaged},
        {"level checksum", flipped(level, level.size() - 1), Kind::Damaged},
        {"level target byte", flipped(level, 4), Kind::Damaged},
        {"level without its checksum", Bytes(level.begin(), level.end() - 1), Kind::Ignore},
        {"eq band gain", flipped(Frame(0x01, 0x22, {{9}, Raw(1.5f), Raw(20000.f), Raw(0.7f)}), 7), Kind::Damaged},
        {"limiter attack", flipped(Frame(0x05, 0x11, {Raw(-10.f), {100}, {0x01, 0x2C}, {0x00, 0x1E}}), 10),
         Kind::Damaged},
        {"mute", Bytes{0xAA, 0xAF, 0x07, 0x02, 0x11, 0x03, 0x77}, Kind::Damaged},
        {"mode report", Bytes{0xAA, 0xAF, 0x09, 0x01, 0x02, 0x66}, Kind::Damaged},
        {"level with a right sum but too short for a level", Frame(0x00, 0x10, {{1, 2}}), Kind::Ignore},
    };
    for (const auto& [name, bytes, kind] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ParseReply(bytes).kind, kind);
    }
}

// The handshake and both upload notices are matched as known frames, and mode report byte 2 gives
// modeIndex 4.
TEST(ParseReply, NoticesHandshakeAndModeReports) {
    EXPECT_EQ(ParseReply(Bytes{0xAA, 0xAF, 0x0A, 0x01, 0x04, 0x68}).kind, Kind::HandshakeAnswered);
    EXPECT_EQ(ParseReply(Bytes{0xAA, 0xAF, 0x0B, 0x01, 0x05, 0x6A}).kind, Kind::UploadStarted);
    EXPECT_EQ(ParseReply(Bytes{0xAA, 0xAF, 0x0B, 0x01, 0x06, 0x6B}).kind, Kind::UploadFinished);
    // The notice is recognised by its checksum byte, not its body byte.
    EXPECT_EQ(ParseReply(Bytes{0xAA, 0xAF, 0x0B, 0x01, 0x99, 0x6B}).kind, Kind::UploadFinished);
    const ReplyAction recall = ParseReply(Bytes{0xAA, 0xAF, 0x09, 0x01, 0x02, 0x65});
    EXPECT_EQ(recall.kind, Kind::SetModeIndex);
    EXPECT_EQ(recall.modeIndex, 4);
    // A second frame behind the first changes nothing about the first.
    Bytes two{0xAA, 0xAF, 0x0A, 0x01, 0x04, 0x68, 0xAA, 0xAF, 0x0B, 0x01, 0x05, 0x6A};
    // Only the first frame at the start of the buffer decides the result.
    EXPECT_EQ(ParseReply(two).kind, Kind::HandshakeAnswered);
}

// A lone 0xAA may begin a frame. A second byte other than 0xAF, a leading byte other than 0xAA, or
// an empty buffer rules it out.
TEST(FrameLength, StartedFramesAndTheirLength) {
    EXPECT_TRUE(StartsLikeFrame(Bytes{0xAA}));
    EXPECT_TRUE(StartsLikeFrame(Bytes{0xAA, 0xAF, 0x01}));
    EXPECT_FALSE(StartsLikeFrame(Bytes{0xAA, 0xAE}));
    EXPECT_FALSE(StartsLikeFrame(Bytes{}));
    EXPECT_FALSE(StartsLikeFrame(Bytes{0x00, 0xAA, 0xAF}));
    // With three bytes the length is not yet known, so the answer is 4, enough to read it. With
    // length 0x0E the whole frame is 4 + 14 + 1 = 19.
    EXPECT_EQ(ExpectedFrameLength(Bytes{0xAA, 0xAF, 0x01}), 4u);
    EXPECT_EQ(ExpectedFrameLength(Bytes{0xAA, 0xAF, 0x01, 0x0E}), 19u);
}

}  // namespace
}  // namespace velotune::protocol
