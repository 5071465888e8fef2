#include "graph/view/PagePicture.h"

#include <optional>

#include "eq/ChannelEq.h"
#include "graph/view/GraphPicture.h"
#include "model/ValueFormat.h"

namespace velotune::graph {

PageValues PageValuesFromCells(const CellValues& cells, ChannelId channel) {
    const int c = static_cast<int>(channel);
    const auto clamped = [&cells](int n, float low, float high) {
        float v = cells[static_cast<std::size_t>(n)];
        return ClampValue(v, low, high);
    };
    PageValues v;
    for (std::size_t k = 0; k < kBandCount; ++k) {
        const int band = static_cast<int>(k) + 1;
        v.bandGain[k] = clamped(BandGainCell(c, band), -24.0f, 12.0f);
        v.gainIndex[k] = NearestIndex(GainTable, v.bandGain[k], kGainTableSize);
        v.bandFrequency[k] = clamped(BandFrequencyCell(c, band), 20.0f, 20000.0f);
        v.frequencyIndex[k] = NearestIndex(FrequencyTable, v.bandFrequency[k], kFrequencyTableSize);
        v.bandQ[k] = clamped(BandQCell(c, band), 0.4f, 128.0f);
        v.qIndex[k] = NearestIndex(QTable, v.bandQ[k], kQTableSize);
    }
    const eq::ChannelEq& layout = eq::ChannelEqOf(channel);
    for (const std::optional<eq::CrossoverCells>& filter : {layout.highPass, layout.lowPass}) {
        if (!filter) continue;
        CrossoverValues& x = v.crossovers[static_cast<std::size_t>(v.crossoverCount++)];
        x.frequency = clamped(filter->frequency, 20.0f, 20000.0f);
        x.frequencyIndex = NearestIndex(FrequencyTable, x.frequency, kFrequencyTableSize);
        x.type = CrossoverTypeOfCell(cells[static_cast<std::size_t>(filter->type)]);
    }
    v.selectedRow = 0;
    return v;
}

QImage PagePictureFromCells(const CellValues& cells, ChannelId channel) {
    PageValues values = PageValuesFromCells(cells, channel);
    ResponseTable table;
    QImage picture;
    MarkerPoints markers{};
    CurvePoints curve{};
    ComposePicture(values, table, picture, markers, curve);
    return picture;
}

}  // namespace velotune::graph
