/*
 * Converts stored levels to level-slider positions and formats levels as locale-independent text.
 */
#include "view/LevelFormat.h"

#include <cmath>

#include "model/ValueFormat.h"

namespace velotune {

int PositionOfLevel(float level) {
    if (std::isnan(level)) return kLevelSliderMin;
    // For example, -9.75 dB becomes -19.5, which truncates to -19 and reads back as -9.5 dB.
    const float position = std::trunc(level * 2.0f);
    if (position <= static_cast<float>(kLevelSliderMin)) return kLevelSliderMin;
    if (position >= static_cast<float>(kLevelSliderMax)) return kLevelSliderMax;
    return static_cast<int>(position);
}

std::string FormatLevel(float level) { return FormatGeneral(level); }

}  // namespace velotune
