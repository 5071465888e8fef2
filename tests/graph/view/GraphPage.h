/*
 * GraphPage owns a widget, the page's PageValues and a PageEdits, and builds a ResponseGraph over
 * them. PageEdits writes each drag or Q step into the same PageValues the graph reads, and records
 * the call. Tests then check both the recorded calls and the resulting values.
 */
#pragma once
// A stand-in channel page for the response graph: a 1235 x 546 widget with
// the page's values and a GraphEdits that applies every drag the way a page
// does (member, table index; Bass Output band 2 only selects), recording the
// calls. Factory band frequencies, all gains 0 dB, Q 0.7, crossovers on
// "Bypass".

#include <QWidget>
#include <vector>

#include "graph/view/ResponseGraph.h"
#include "model/ValueFormat.h"
#include "model/ValueTables.h"

namespace velotune::test {

class PageEdits : public GraphEdits {
public:
    // values is held by reference and must outlive this object; GraphPage keeps both as members.
    PageEdits(ChannelId channel, PageValues& values) : channel_(channel), values_(values) {}

    void dragBandTo(int band, const BandPoint& point) override {
        bandDrags.push_back({band, point});
        // The drag is recorded first, so the Bass Output page's band at index 1 logs the call but
        // its values stay as they were.
        if (channel_ == ChannelId::BassOutput && band == 1) return;
        const auto k = static_cast<std::size_t>(band);
        values_.bandFrequency[k] = point.frequency;
        values_.bandGain[k] = point.gain;
        values_.frequencyIndex[k] = point.index;
        GainIndexOf(point.gain, values_.gainIndex[k]);
    }
    void dragCrossoverTo(int filter, const BandPoint& point) override {
        crossoverDrags.push_back({filter, point});
        CrossoverValues& x = values_.crossovers[static_cast<std::size_t>(filter)];
        x.frequency = point.frequency;
        // The crossover frequency is copied from the point and then trimmed with
        // FormatKind::Tenths.
        TrimDecimals(x.frequency, FormatKind::Tenths);
        x.frequencyIndex = point.index;
    }
    void stepBandQ(int band, bool up) override {
        qSteps.push_back({band, up});
        const auto k = static_cast<std::size_t>(band);
        // The index is clamped to 0..kQTableSize-1, so a step past either end is still recorded
        // but keeps the index; bandQ is then reread from QTable.
        values_.qIndex[k] = std::clamp(values_.qIndex[k] + (up ? 1 : -1), 0, static_cast<int>(kQTableSize) - 1);
        values_.bandQ[k] = QTable[static_cast<std::size_t>(values_.qIndex[k])];
    }

    struct Drag {
        int marker;
        BandPoint point;
    };
    std::vector<Drag> bandDrags, crossoverDrags;
    std::vector<std::pair<int, bool>> qSteps;

private:
    ChannelId channel_;
    PageValues& values_;
};

inline PageValues FlatValues(ChannelId channel) {
    // One row per channel in ChannelId order: ten band indices, then the crossover indices (Input
    // none, Treble Output 275, Bass Output 36 and 296); trailing zeros are unused.
    static constexpr std::array<std::array<int, 12>, 3> kFrequencyIndex{{
        {96, 132, 167, 203, 239, 275, 311, 347, 368, 383, 0, 0},
        {239, 275, 311, 332, 347, 359, 368, 383, 389, 395, 275, 0},
        {59, 96, 132, 167, 203, 239, 275, 311, 347, 383, 36, 296},
    }};
    const auto& indices = kFrequencyIndex[static_cast<std::size_t>(channel)];
    PageValues v;
    for (std::size_t k = 0; k < kBandCount; ++k) {
        v.gainIndex[k] = kGainIndexOfZero;
        v.bandGain[k] = 0.0f;
        v.frequencyIndex[k] = indices[k];
        v.bandFrequency[k] = FrequencyTable[static_cast<std::size_t>(indices[k])];
        // Q index 10 is the 0.7 the header gives as the default.
        v.qIndex[k] = 10;
        v.bandQ[k] = QTable[10];
    }
    // The channel's enum value is its crossover count: 0, 1 or 2.
    v.crossoverCount = static_cast<int>(channel);
    for (std::size_t c = 0; c < static_cast<std::size_t>(v.crossoverCount); ++c) {
        v.crossovers[c].frequencyIndex = indices[kBandCount + c];
        v.crossovers[c].frequency = FrequencyTable[static_cast<std::size_t>(indices[kBandCount + c])];
        // Type code 0 selects no filter.
        v.crossovers[c].type = CrossoverTypeTable[0];
    }
    return v;
}

// Members are built in declaration order: page first so the graph can take it as parent, and
// values before edits and graph, which hold references to it.
struct GraphPage {
    explicit GraphPage(ChannelId channel)
        : values(FlatValues(channel)), edits(channel, values), graph(channel, values, edits, &page) {
        // The graph fills the resized page, and its markers are placed so a press can hit them
        // before any paint.
        page.resize(1235, 546);
        graph.setGeometry(page.rect());
        graph.initialiseMarkers();
    }
    // A band's gain as a page sets it: the table index and the member.
    void setGain(int band, float gain) {
        const auto k = static_cast<std::size_t>(band);
        // The nearest table index is found first and the gain is then read back from GainTable, so
        // the member and the index always agree.
        values.gainIndex[k] = NearestIndex(GainTable, gain, kGainTableSize);
        values.bandGain[k] = GainTable[static_cast<std::size_t>(values.gainIndex[k])];
    }

    QWidget page;
    PageValues values;
    PageEdits edits;
    ResponseGraph graph;
};

}  // namespace velotune::test
