#include "model/CellNames.h"

#include <array>

#include "model/ParameterStore.h"

namespace velotune {
namespace {

using Table = std::array<CellDescription, kCellCount>;

Table MakeTable() {
    Table t{};
    auto channel = [&](int c) { return std::string(kChannelNames[static_cast<std::size_t>(c)]); };
    for (int c = 0; c < kChannelCount; ++c) {
        t[static_cast<std::size_t>(c)] = {channel(c) + " level", "dB"};
        for (int b = 1; b <= kBandCount; ++b) {
            const std::string band = channel(c) + " band " + std::to_string(b);
            t[static_cast<std::size_t>(BandGainCell(c, b))] = {band + " gain", "dB"};
            t[static_cast<std::size_t>(BandFrequencyCell(c, b))] = {band + " frequency", "Hz"};
            t[static_cast<std::size_t>(BandQCell(c, b))] = {band + " Q", ""};
        }
    }
    auto set = [&](int n, std::string name, std::string_view unit) {
        t[static_cast<std::size_t>(n)] = {std::move(name), unit};
    };
    set(cell::kInputLimiterThreshold, "Input limiter threshold", "dB");
    set(cell::kInputLimiterAttack, "Input limiter attack", "ms");
    set(cell::kInputLimiterRelease, "Input limiter release", "ms");
    set(cell::kInputDelay, "Input delay", "ms");
    set(cell::kTrebleHighPassFrequency, "Treble Output high-pass frequency", "Hz");
    set(cell::kTrebleHighPassType, "Treble Output high-pass type", "code");
    set(cell::kTrebleLimiterThreshold, "Treble Output limiter threshold", "dB");
    set(cell::kTrebleLimiterAttack, "Treble Output limiter attack", "ms");
    set(cell::kTrebleLimiterRelease, "Treble Output limiter release", "ms");
    set(cell::kTrebleMute, "Treble Output mute", "");
    set(cell::kTreblePhase, "Treble Output phase", "");
    set(cell::kBassLowPassType, "Bass Output low-pass type", "code");
    set(cell::kBassLimiterThreshold, "Bass Output limiter threshold", "dB");
    set(cell::kBassLimiterAttack, "Bass Output limiter attack", "ms");
    set(cell::kBassLimiterRelease, "Bass Output limiter release", "ms");
    set(cell::kBassHighPassFrequency, "Bass Output high-pass frequency", "Hz");
    set(cell::kBassHighPassType, "Bass Output high-pass type", "code");
    set(cell::kBassLowPassFrequency, "Bass Output low-pass frequency", "Hz");
    set(cell::kBassMute, "Bass Output mute", "");
    set(cell::kBassPhase, "Bass Output phase", "");
    set(cell::kSpare113, "spare", "");
    set(cell::kInputLimiterRatio, "Input limiter ratio", "%");
    set(cell::kTrebleLimiterRatio, "Treble Output limiter ratio", "%");
    set(cell::kBassLimiterRatio, "Bass Output limiter ratio", "%");
    set(cell::kSpare117, "spare", "");
    set(cell::kInputLocation, "Input location", "");
    set(cell::kSpare119, "spare", "");
    return t;
}

}  // namespace

const CellDescription& DescribeCell(int n) {
    static const Table table = MakeTable();
    return table[static_cast<std::size_t>(n)];
}

}  // namespace velotune
