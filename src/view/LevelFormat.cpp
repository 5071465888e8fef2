#include "view/LevelFormat.h"

#include <charconv>
#include <cmath>

namespace velotune {

int PositionOfLevel(float level) {
    if (std::isnan(level)) return kLevelSliderMin;
    const float position = std::trunc(level * 2.0f);
    if (position <= static_cast<float>(kLevelSliderMin)) return kLevelSliderMin;
    if (position >= static_cast<float>(kLevelSliderMax)) return kLevelSliderMax;
    return static_cast<int>(position);
}

std::string FormatLevel(float level) {
    char text[32];
    const auto result =
        std::to_chars(text, text + sizeof text, level, std::chars_format::general, 6);
    return std::string(text, result.ptr);
}

}  // namespace velotune
