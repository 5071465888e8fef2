#include "graph/math/ResponseCsv.h"

#include <array>
#include <charconv>

#include "model/ValueTables.h"

namespace velotune {
namespace {

// The shortest decimal that reads back to the same float.
std::string Shortest(float value) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::string Fixed(double value, int decimals) {
    std::array<char, 400> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
    return std::string(buffer.data(), result.ptr);
}

}  // namespace

std::string ResponseCsv(const ChannelResponse& response) {
    std::string out = "index,frequency";
    for (int b = 1; b <= kBandCount; ++b) out += ",band" + std::to_string(b);
    if (response.hasHighPass) out += ",highpass";
    if (response.hasLowPass) out += ",lowpass";
    out += ",total\n";
    constexpr int kDecimals = 9;
    for (std::size_t i = 0; i < kGridSize; ++i) {
        out += std::to_string(i) + "," + Shortest(FrequencyTable[i]);
        for (const ResponseRow& row : response.bands) out += "," + Fixed(row[i], kDecimals);
        if (response.hasHighPass) out += "," + Fixed(response.highPass[i], kDecimals);
        if (response.hasLowPass) out += "," + Fixed(response.lowPass[i], kDecimals);
        out += "," + Fixed(response.total[i], kDecimals) + "\n";
    }
    return out;
}

}  // namespace velotune
