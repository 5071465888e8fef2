#pragma once
// Level slider arithmetic and the text of the level edits.

#include <string>

namespace velotune {

inline constexpr int kLevelSliderMin = -160;  // -80 dB
inline constexpr int kLevelSliderMax = 20;    // +10 dB

// Level of a slider position: one position per half decibel.
constexpr float LevelOfPosition(int position) { return static_cast<float>(position) * 0.5f; }

// Slider position for a stored level: level x 2 truncated toward zero, kept
// inside the slider's range. A NaN level (possible from a preset file) takes
// the lowest position, the quietest setting, instead of an undefined
// conversion.
int PositionOfLevel(float level);

// "%g" with six significant digits ("-10", "-9.5"), whatever the process
// locale is.
std::string FormatLevel(float level);

}  // namespace velotune
