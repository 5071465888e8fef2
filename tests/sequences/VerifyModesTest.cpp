#include "sequences/VerifyModes.h"

#include <gtest/gtest.h>

#include <memory>

namespace velotune::sequences {
namespace {

// A scratch bank reporting `modes` for every compared cell.
std::unique_ptr<engine::UploadScratch> Reported(const ModeBankValues& modes) {
    auto s = std::make_unique<engine::UploadScratch>();
    for (int m = 0; m < kModeCount; ++m)
        for (int n = 0; n < kCellCount; ++n)
            if (IsVerifiedCell(n)) s->store(m, n, std::bit_cast<std::uint32_t>(modes[m][n]));
    return s;
}

TEST(VerifyModes, TheLineCarriesHundredthsOrWholeNumbers) {
    const struct {
        int cell;
        float value;
        float carried;
    } cases[] = {
        {BandQCell(0, 1), 0.7f, 0.69f},  // truncated toward zero
        {BandGainCell(1, 2), -3.25f, -3.25f},
        {BandFrequencyCell(2, 3), 20600.0f, 20600.0f},
        {cell::kBassLimiterThreshold, -10.4f, -10.0f},  // no hundredths sent
        {cell::kTrebleLimiterAttack, 300.7f, 300.0f},
        {cell::kInputDelay, 2.5f, 2.5f},
        {cell::kBassHighPassType, 7.0f, 7.0f},
        {cell::kTrebleMute, 1.0f, 3.0f},  // sent as the cell plus 2
    };
    for (const auto& c : cases) EXPECT_NEAR(protocol::ValueOnTheLine(c.cell, c.value), c.carried, 1e-4) << c.cell;
    EXPECT_FALSE(IsVerifiedCell(cell::kSpare113));  // never reported
    for (int n : {cell::kInputLevel, cell::kInputDelay, cell::kTrebleMute, cell::kBassMute}) {
        EXPECT_TRUE(IsVerifiedCell(n)) << n;  // reported, so compared
        EXPECT_FALSE(CarriedByDownload(n)) << n;
    }
    EXPECT_TRUE(CarriedByDownload(cell::kBassLevel));
}

TEST(VerifyModes, DifferencesMissingSettingsAndTheWiresRounding) {
    const ModeBankValues expected = FactoryModeBank();
    ModeBankValues held = expected;
    held[0][BandQCell(0, 1)] = 0.69f;               // as the line carried 0.7
    held[1][cell::kBassLimiterThreshold] = -10.0f;   // factory -10 either way
    held[2][cell::kTrebleMute] = 2.0f;               // the processor's own byte: not muted
    EXPECT_TRUE(CompareModes(expected, *Reported(held)).empty());

    held[1][BandGainCell(2, 4)] = 1.5f;
    held[2][cell::kTrebleMute] = 3.0f;  // muted, expected not
    held[0][cell::kInputLevel] = -8.0f;  // set live, never downloaded
    auto scratch = Reported(held);
    scratch->reported[3][cell::kInputDelay].store(false);
    const std::vector<ModeDifference> d = CompareModes(expected, *scratch);
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(DescribeDifference(d[1]), "Mode2(Club)  Bass Output band 4 gain: expected 0 dB, processor 1.5 dB");
    EXPECT_EQ(DescribeDifference(d[3]), "Mode4(Speech)  Input delay: expected 0 ms, not reported by the processor");
    // What a Download cannot carry comes last, under a heading that says why.
    EXPECT_EQ(VerifyReportText(d),
              "4 settings differ between the processor and the expected modes:\n"
              "Mode2(Club)  Bass Output band 4 gain: expected 0 dB, processor 1.5 dB\n"
              "not carried by a Download; set live while connected:\n"
              "Mode1(Music)  Input level: expected -10 dB, processor -8 dB\n"
              "Mode3(Live)  Treble Output mute: expected 0, processor 3\n"
              "Mode4(Speech)  Input delay: expected 0 ms, not reported by the processor\n");
}

}  // namespace
}  // namespace velotune::sequences
