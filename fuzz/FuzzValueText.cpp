// libFuzzer target: the value texts and their reading back. For any float
// and kind, the trimmed value shows the same text as the value it came from
// (but for a small negative tenth, whose "-0.0" shows as "0" while the zero it
// trims to shows as "0.0"), and trimming it again changes nothing.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "model/ValueFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velotune;
    if (size < 5) return 0;
    std::uint32_t bits = 0;
    std::memcpy(&bits, data, sizeof bits);
    const float original = std::bit_cast<float>(bits);
    const auto kind = static_cast<FormatKind>(data[4] % 4);

    const std::string text = FormatValue(original, kind);
    float value = original;
    const float trimmed = TrimDecimals(value, kind);
    if (std::bit_cast<std::uint32_t>(trimmed) != std::bit_cast<std::uint32_t>(value)) std::abort();
    if (!std::isfinite(original) || text.empty()) return 0;
    const std::string shown = FormatValue(trimmed, kind);
    const bool negativeZeroTenth = kind == FormatKind::Tenths && text == "0" && shown == "0.0";
    if (shown != text && !negativeZeroTenth) std::abort();
    float again = trimmed;
    TrimDecimals(again, kind);
    if (std::bit_cast<std::uint32_t>(again) != std::bit_cast<std::uint32_t>(trimmed)) std::abort();
    return 0;
}
