#pragma once
// How a band's gain, and its Q, sit on the page's controls: the gain
// slider's positions and the Q every band starts from (the gain's range is
// the layout's kBandGainLimits). Shared by the
// parts of ChannelPage that build, edit, read and lay out the band strips.

namespace velotune {

// The gain slider runs 0..360 in tenths of a dB, 0 dB at 120.
inline constexpr int kGainPositions = 360;
inline constexpr int kZeroDbPosition = 120;
// QTable index of 0.7, where the bands start and Reset puts them.
inline constexpr int kQIndexOf0_7 = 10;

// Slider position of a band gain: 0 is +12 dB, 120 is 0 dB, 360 is -24 dB,
// computed in single precision and truncated as the processor's tools always did.
int GainPosition(float gain);

}  // namespace velotune
