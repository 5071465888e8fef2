#include "graph/math/ChannelResponse.h"

#include "model/ValueFormat.h"
#include "model/ValueTables.h"

namespace velotune {
namespace {

float Clamped(float value, float low, float high) { return ClampValue(value, low, high); }

void AddCrossover(CrossoverPass pass, float typeCell, float frequencyCell, ResponseRow& row) {
    const CrossoverType type = CrossoverTypeOfCell(typeCell);
    AddCrossoverResponse(pass, type.family, type.slot, Clamped(frequencyCell, 20.0f, 20000.0f), row);
}

}  // namespace

void ComputeChannelResponse(const CellValues& cells, ChannelId channel, ChannelResponse& out) {
    const int c = static_cast<int>(channel);
    for (int b = 1; b <= kBandCount; ++b) {
        ResponseRow& row = out.bands[static_cast<std::size_t>(b - 1)];
        row.fill(0.0);
        const float gainCell = Clamped(cells[static_cast<std::size_t>(BandGainCell(c, b))], -24.0f, 12.0f);
        const float gain = GainTable[static_cast<std::size_t>(NearestIndex(GainTable, gainCell, kGainTableSize))];
        const float frequency = Clamped(cells[static_cast<std::size_t>(BandFrequencyCell(c, b))], 20.0f, 20000.0f);
        const float q = Clamped(cells[static_cast<std::size_t>(BandQCell(c, b))], 0.4f, 128.0f);
        AddBandResponse(frequency, q, gain, row);
    }
    out.hasHighPass = channel != ChannelId::Input;
    out.hasLowPass = channel == ChannelId::BassOutput;
    out.highPass.fill(0.0);
    out.lowPass.fill(0.0);
    if (channel == ChannelId::TrebleOutput) {
        AddCrossover(CrossoverPass::HighPass, cells[cell::kTrebleHighPassType],
                     cells[cell::kTrebleHighPassFrequency], out.highPass);
    } else if (channel == ChannelId::BassOutput) {
        AddCrossover(CrossoverPass::HighPass, cells[cell::kBassHighPassType], cells[cell::kBassHighPassFrequency],
                     out.highPass);
        AddCrossover(CrossoverPass::LowPass, cells[cell::kBassLowPassType], cells[cell::kBassLowPassFrequency],
                     out.lowPass);
    }
    for (std::size_t i = 0; i < kGridSize; ++i) {
        double sum = 0.0;
        for (const ResponseRow& row : out.bands) sum += row[i];
        if (out.hasHighPass) sum += out.highPass[i];
        if (out.hasLowPass) sum += out.lowPass[i];
        out.total[i] = sum;
    }
}

}  // namespace velotune
