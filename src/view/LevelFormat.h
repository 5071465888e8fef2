#pragma once
// Level slider arithmetic and the text of the level edits.

#include <string>

#include "model/ChannelLayout.h"

namespace velotune {

// Level of a slider position: one position per half decibel.
constexpr float LevelOfPosition(int position) { return static_cast<float>(position) * 0.5f; }

// The slider runs over kLevelLimits: -160 is -80 dB, 20 is +10 dB.
inline constexpr auto kLevelSliderMin = static_cast<int>(kLevelLimits.low * 2.0f);
inline constexpr auto kLevelSliderMax = static_cast<int>(kLevelLimits.high * 2.0f);

// Slider position for a stored level: level x 2 truncated toward zero, kept
// inside the slider's range. A NaN level (possible from a preset file) takes
// the lowest position, the quietest setting, instead of an undefined
// conversion.
int PositionOfLevel(float level);

// "%g" with six significant digits ("-10", "-9.5"), whatever the process
// locale is.
std::string FormatLevel(float level);

}  // namespace velotune
