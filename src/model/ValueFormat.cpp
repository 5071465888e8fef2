#include "model/ValueFormat.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace velotune {
namespace {

int DecimalsOf(FormatKind kind) {
    switch (kind) {
        case FormatKind::Whole: return 0;
        case FormatKind::Tenths: return 1;
        case FormatKind::Hundredths: return 2;
    }
    return -1;
}

}  // namespace

std::string FormatValue(float value, FormatKind kind) {
    const int decimals = DecimalsOf(kind);
    if (decimals < 0) return {};
    // std::to_chars is locale-independent and rounds the exact binary value
    // like printf does. A widened float has at most 39 integer digits.
    std::array<char, 64> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                         static_cast<double>(value), std::chars_format::fixed,
                                         decimals);
    if (ec != std::errc{}) return {};
    std::string text(buffer.data(), end);
    if (kind == FormatKind::Tenths && text == "-0.0") text = "0";
    return text;
}

float TrimDecimals(float& value, FormatKind kind) {
    const std::string text = FormatValue(value, kind);
    if (text.empty()) return value;
    double parsed = 0.0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // FormatValue's texts ("nan" and "inf" included) always parse; the guard
    // keeps a failure from inventing a value.
    if (ec != std::errc{} || ptr != text.data() + text.size()) return value;
    value = static_cast<float>(parsed);
    return value;
}

int NearestIndex(std::span<const float> table, float value, std::size_t count) {
    if (count > table.size()) count = table.size();
    int best = 0;
    float bestDistance = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        const float distance = std::fabs(table[i] - value);
        if (i == 0 || distance < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = distance;
        }
    }
    return best;
}

int GainIndexOf(float gain, int& index) {
    for (std::size_t k = 0; k < GainTable.size(); ++k) {
        if (GainTable[k] == gain) {
            index = static_cast<int>(k);
            break;
        }
    }
    return index;
}

int ClampIndex(int& index, int low, int high) {
    if (index < low) index = low;
    if (index > high) index = high;
    return index;
}

float ClampValue(float& value, float low, float high) {
    if (low > value) value = low;
    if (value > high) value = high;
    return value;
}

float StepValue(float& value, float step, bool up) {
    value = up ? value + step : value - step;
    return value;
}

float StepTenth(float& value, bool up) {
    const double wide = static_cast<double>(value);
    value = static_cast<float>(up ? wide + 0.1 : wide - 0.1);
    return value;
}

}  // namespace velotune
