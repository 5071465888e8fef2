#pragma once
// A readable name and unit for each of the 120 cells, for listings (the
// command-line tool) and messages. Constant after first use; any thread.

#include <array>
#include <string>
#include <string_view>

namespace velotune {

// The names of the four modes as the menus show them.
inline constexpr std::array<const char*, 4> kModeNames{"Mode1(Music)", "Mode2(Club)", "Mode3(Live)",
                                                       "Mode4(Speech)"};

struct CellDescription {
    std::string name;       // "Input band 3 gain"
    std::string_view unit;  // "dB", "Hz", "ms", "%", "code", or "" (Q, switches, spare)
};

// n in 0..119.
const CellDescription& DescribeCell(int n);

}  // namespace velotune
