#pragma once
// The number a run of decimal digits spells, for the small numbers of port
// names, URLs and lock files: digits only (no sign, no space), at most
// `maxDigits` of them, so that it never overflows. Null otherwise.

#include <cstddef>
#include <optional>
#include <string_view>

namespace velotune::ports {

inline std::optional<int> ParseDigits(std::string_view digits, std::size_t maxDigits) {
    if (digits.empty() || digits.size() > maxDigits || maxDigits > 9) return std::nullopt;
    int value = 0;
    for (char ch : digits) {
        if (ch < '0' || ch > '9') return std::nullopt;
        value = value * 10 + (ch - '0');
    }
    return value;
}

}  // namespace velotune::ports
