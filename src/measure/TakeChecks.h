#pragma once
// What a recording must pass before it is analysed, with the messages a
// user sees. Pure functions; any thread.

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace velotune::measure {

// Below this the input is taken as silent.
inline constexpr double kSilenceDbfs = -60.0;
// At or above this a sample has clipped.
inline constexpr double kClipDbfs = -0.5;

inline constexpr const char* kNoSignalText = "no signal: the input stayed below \u221260 dBFS";

// The input's level as a sine's peak level in dBFS (RMS + 3 dB), the
// loudest of its 50 ms blocks: a short click does not count as signal,
// noise at -70 dBFS reads about -67.
double InputLevelDbfs(std::span<const float> interleaved, int channels, int channel, int sampleRate);

// The loudest sample's level in dBFS (-200 for silence).
double PeakDbfs(std::span<const float> interleaved, int channels, int channel);

// The first frame whose sample reaches kClipDbfs, if any.
std::optional<std::size_t> FirstClippedFrame(std::span<const float> interleaved, int channels, int channel);

// "the input clipped at 1250 Hz: lower the level" with the frequency given
// to three figures.
std::string ClippedText(double hz);

}  // namespace velotune::measure
