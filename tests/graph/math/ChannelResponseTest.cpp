#include "graph/math/ChannelResponse.h"

#include <gtest/gtest.h>


namespace velotune {
namespace {

// The cells go through the page's reload: clamps, gain snapped to the table,
// the crossover type by its integer part.
TEST(ChannelResponse, DrawsWhatThePageShowsAfterAReload) {
    CellValues cells = FactoryModeBank()[0];
    cells[BandGainCell(2, 1)] = 30.0f;      // clamped to +12
    cells[BandFrequencyCell(2, 1)] = 5.0f;  // clamped to 20 Hz
    cells[BandQCell(2, 1)] = 500.0f;        // clamped to 128
    cells[BandGainCell(2, 2)] = 2.26f;      // nearest table entry, 2.3
    cells[cell::kBassHighPassType] = 42.0f;  // no filter
    cells[cell::kBassLowPassType] = 9.7f;    // 24 dB Link-Riley
    cells[cell::kBassLowPassFrequency] = 25000.0f;  // clamped to 20 kHz

    ResponseTable r;
    graph::ComputeChannelResponse(cells, ChannelId::BassOutput, r);

    ResponseRow band1{}, band2{}, lowPass{};
    AddBandResponse(20.0f, 128.0f, 12.0f, band1);
    AddBandResponse(63.0f, 0.7f, 2.3f, band2);
    AddCrossoverResponse(CrossoverPass::LowPass, CrossoverFamily::LinkwitzRiley, 3, 20000.0f, lowPass);
    EXPECT_EQ(r.row(0), band1);
    EXPECT_EQ(r.row(1), band2);
    EXPECT_EQ(r.rowCount(), kBandCount + 2);
    EXPECT_EQ(r.row(kHighPassRow), ResponseRow{});
    EXPECT_EQ(r.row(kLowPassRow), lowPass);
    for (std::size_t i = 0; i < kGridSize; ++i) {
        double sum = 0.0;
        for (int row = 0; row < kBandCount; ++row) sum += r.row(row)[i];
        sum += r.row(kHighPassRow)[i];
        sum += r.row(kLowPassRow)[i];
        ASSERT_EQ(r.total()[i], sum) << i;
    }

    graph::ComputeChannelResponse(cells, ChannelId::Input, r);
    EXPECT_EQ(r.rowCount(), kBandCount);
    graph::ComputeChannelResponse(cells, ChannelId::TrebleOutput, r);
    EXPECT_EQ(r.rowCount(), kBandCount + 1);
}

}  // namespace
}  // namespace velotune
