/*
 * Turns single-precision values into text and back, and searches, clamps and steps them.
 * FormatValue prints fixed decimals through std::to_chars. TrimDecimals sends a value through that
 * text and back. ParseNumber reads what a user typed. The clamp and step routines change their
 * reference argument and also return the new value, so a caller can use either.
 */
#include "model/ValueFormat.h"

#include <array>
#include <charconv>
#include <cctype>
#include <cmath>
#include <limits>
#include <system_error>

namespace velotune {
namespace {

// The result is the precision handed to to_chars. -1 marks a kind outside the enum, and
// FormatValue turns that into an empty text.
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
    // Widening first makes the fixed format round the float's exact value. 0.15f lies slightly
    // above 0.15, so Tenths prints "0.2".
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                         static_cast<double>(value), std::chars_format::fixed, decimals);
    if (ec != std::errc{}) return {};
    std::string text(buffer.data(), end);
    // A small negative such as -0.04 prints "-0.0" in Tenths and becomes "0". Whole and Hundredths
    // keep the sign ("-0", "-0.00").
    if (kind == FormatKind::Tenths && text == "-0.0") text = "0";
    return text;
}

std::string FormatGeneral(float value) {
    std::array<char, 64> buffer{};
    const auto [end, ec] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::general, 6);
    if (ec != std::errc{}) return {};
    return std::string(buffer.data(), end);
}

std::optional<float> ParseNumber(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    // The sign is removed here and applied after parsing, so from_chars only sees unsigned text. A
    // second sign, as in "--5", fails the digit test below.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars would also take "inf", "nan" and hexadecimal digits; a typed
    // number starts with a digit or a point.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '.'))
        return std::nullopt;
    double parsed = 0.0;
    const auto [ptr, ec] =
        std::from_chars(text.data(), text.data() + text.size(), parsed, std::chars_format::general);
    // Leftover characters, as in "12abc", or any from_chars error make the text no number.
    if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
    // "1e39" parses as a double but exceeds the float range, so it gives nullopt. The negated test
    // would reject a NaN as well.
    if (!(std::fabs(parsed) <= static_cast<double>(std::numeric_limits<float>::max()))) return std::nullopt;
    return static_cast<float>(negative ? -parsed : parsed);
}

float TrimDecimals(float& value, FormatKind kind) {
    const std::string text = FormatValue(value, kind);
    if (text.empty()) return value;
    double parsed = 0.0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // FormatValue's texts ("nan" and "inf" included) always parse; the guard
    // keeps a failure from inventing a value.
    if (ec != std::errc{} || ptr != text.data() + text.size()) return value;
    // Example: 12.04f with Tenths prints "12.0", which reads back as 12.0 and is stored.
    value = static_cast<float>(parsed);
    return value;
}

int NearestIndex(std::span<const float> table, float value, std::size_t count) {
    if (count > table.size()) count = table.size();
    int best = 0;
    float bestDistance = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        const float distance = std::fabs(table[i] - value);
        // The first entry always seeds the best distance. A later entry wins only when it is
        // strictly closer, so a NaN value, whose distances never compare less, ends at 0.
        if (i == 0 || distance < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = distance;
        }
    }
    return best;
}

int GainIndexOf(float gain, int& index) {
    for (std::size_t k = 0; k < GainTable.size(); ++k) {
        // The comparison is exact: 0.05 equals no entry and leaves the index as the caller passed
        // it.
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
