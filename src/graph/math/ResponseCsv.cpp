#include "graph/math/ResponseCsv.h"

#include <array>
#include <charconv>
#include <string_view>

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
    // Built by appending piece by piece: `"," + std::string` makes GCC 12 warn
    // (-Wrestrict) about a copy it cannot prove safe.
    std::string out = "index,frequency";
    const auto column = [&out](std::string_view text) {
        out += ',';
        out += text;
    };
    for (int b = 1; b <= kBandCount; ++b) column("band" + std::to_string(b));
    if (response.hasHighPass) column("highpass");
    if (response.hasLowPass) column("lowpass");
    column("total");
    out += '\n';
    constexpr int kDecimals = 9;
    for (std::size_t i = 0; i < kGridSize; ++i) {
        out += std::to_string(i);
        column(Shortest(FrequencyTable[i]));
        for (const ResponseRow& row : response.bands) column(Fixed(row[i], kDecimals));
        if (response.hasHighPass) column(Fixed(response.highPass[i], kDecimals));
        if (response.hasLowPass) column(Fixed(response.lowPass[i], kDecimals));
        column(Fixed(response.total[i], kDecimals));
        out += '\n';
    }
    return out;
}

}  // namespace velotune
