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
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, decimals);
    return std::string(buffer.data(), result.ptr);
}

// Rows 0..9 are the bands, 10 the high-pass, 11 the low-pass.
std::string RowName(int row) {
    if (row < kBandCount) return "band" + std::to_string(row + 1);
    return row == kBandCount ? "highpass" : "lowpass";
}

}  // namespace

std::string ResponseCsv(const ResponseTable& response) {
    // Built by appending piece by piece: `"," + std::string` makes GCC 12 warn
    // (-Wrestrict) about a copy it cannot prove safe.
    std::string out = "index,frequency";
    const auto column = [&out](std::string_view text) {
        out += ',';
        out += text;
    };
    for (int r = 0; r < response.rowCount(); ++r) column(RowName(r));
    column("total");
    out += '\n';
    constexpr int kDecimals = 9;
    for (std::size_t i = 0; i < kGridSize; ++i) {
        out += std::to_string(i);
        column(Shortest(FrequencyTable[i]));
        for (int r = 0; r < response.rowCount(); ++r) column(Fixed(response.row(r)[i], kDecimals));
        column(Fixed(response.total()[i], kDecimals));
        out += '\n';
    }
    return out;
}

}  // namespace velotune
