#pragma once
// The processor's side of the wire format: its decoder of the program's value
// encoding, and the reply frames it sends back.
//
// Written independently of the link's encoder on purpose, so that a mistake
// on one side shows up as a mismatch instead of cancelling out.
// Pure functions; any thread.

#include <cstdint>
#include <span>
#include <vector>

#include "model/ParameterStore.h"

namespace velotune::sim {

using Bytes = std::vector<std::uint8_t>;

// Kind codes, as both directions number them.
namespace kind {
inline constexpr std::uint8_t kLevel = 0x00;
inline constexpr std::uint8_t kEqBand = 0x01;
inline constexpr std::uint8_t kChannelReset = 0x02;
inline constexpr std::uint8_t kHighPass = 0x03;
inline constexpr std::uint8_t kLowPass = 0x04;
inline constexpr std::uint8_t kLimiter = 0x05;
inline constexpr std::uint8_t kDelay = 0x06;
inline constexpr std::uint8_t kMute = 0x07;
inline constexpr std::uint8_t kPhaseLocation = 0x08;
inline constexpr std::uint8_t kModeRecall = 0x09;
inline constexpr std::uint8_t kHandshake = 0x0A;
inline constexpr std::uint8_t kUpload = 0x0B;
inline constexpr std::uint8_t kDownloadMark = 0x0C;
}  // namespace kind

inline constexpr std::uint8_t kNegativeSign = 0xB1;

// The value a command carries: sign byte, 16-bit integer magnitude and
// hundredths put back together (0xB1 negates; hundredths are whole 1/100s).
float DecodeCommandValue(std::uint8_t sign, std::uint8_t high, std::uint8_t low, std::uint8_t hundredths);

// Wire channel code (Input 0, Bass 1, Treble 2) -> ChannelId index 0..2, or -1.
int ChannelOfWireCode(int code);
// ChannelId index 0..2 -> wire channel code.
std::uint8_t WireCodeOfChannel(int channel);

// AA AF kind L body checksum.
Bytes MakeFrame(std::uint8_t kind, std::span<const std::uint8_t> body);
std::uint8_t FrameChecksum(std::span<const std::uint8_t> bytes);

Bytes HandshakeAnswer();    // AA AF 0A 01 04 68
Bytes UploadStartNotice();  // AA AF 0B 01 05 6A
Bytes UploadEndNotice();    // AA AF 0B 01 06 6B
// ModeRecall report with `modeNumber` as its body (0..3 name Mode1..Mode4).
Bytes ModeReport(std::uint8_t modeNumber);

// Everything an upload sends between the two notices: for each mode, the
// Input, Treble and Bass settings as reply frames (raw little-endian floats,
// bytes, high-byte-first words; TargetByte = mode number 1..4 << 4 | channel
// code). 45 frames per mode; the spare cells are not carried.
std::vector<Bytes> UploadSettingFrames(const ModeBankValues& modes);

// Reply-side conversions of a cell. Out-of-range values and NaN are clamped
// to the field (NaN -> 0), never undefined.
std::uint8_t CellByte(float value);
std::uint16_t CellWord(float value);

}  // namespace velotune::sim
