// What the processor reports back is read as the value it stands for: the
// table entries survive a Download and an Upload, and the next Download
// sends the same bytes. The processor is the simulator's model, fed the
// download's frames and asked for an upload; its replies go through the
// reply parser as on the line.
#include "link/LineValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>

#include "support/DownloadFrames.h"
#include "link/ReplyParser.h"
#include "link/VerifyModes.h"
#include "model/ValueTables.h"
#include "sim/ProcessorModel.h"

namespace velotune::link {
namespace {

using testing::Bytes;

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

struct RoundTrip {
    std::vector<Bytes> download;
    ModeBankValues uploaded;
};

// Downloads `bank` into a processor that starts with the factory modes, then
// uploads its modes over `bank`.
RoundTrip DownloadThenUpload(const ModeBankValues& bank) {
    ParameterStore store;
    store.setBankValues(bank);
    RoundTrip out{testing::ExpectedDownload(store), bank};
    sim::ProcessorModel processor;
    const auto now = sim::Clock::now();
    for (const Bytes& frame : out.download) processor.feed(frame, now);
    for (const sim::Bytes& reply : processor.feed(testing::BytesOf(UploadFrame()), now)) {
        const ReplyAction a = ParseReply(reply);
        if (a.kind != ReplyAction::Kind::StoreCells) continue;
        for (int i = 0; i < a.cellCount; ++i)
            out.uploaded[static_cast<std::size_t>(a.record)][static_cast<std::size_t>(a.cells[i].cell)] =
                std::bit_cast<float>(a.cells[i].bits);
    }
    return out;
}

// Every cell a Download carries comes back bit for bit, and downloading what
// came back sends the same bytes.
void ExpectStableRoundTrip(const ModeBankValues& bank) {
    const RoundTrip first = DownloadThenUpload(bank);
    for (int m = 0; m < kModeCount; ++m)
        for (int n = 0; n < kCellCount; ++n) {
            if (!CarriedByDownload(n)) continue;
            EXPECT_EQ(Bits(first.uploaded[m][n]), Bits(bank[m][n])) << "mode " << m << " cell " << n;
        }
    const RoundTrip second = DownloadThenUpload(first.uploaded);
    EXPECT_EQ(second.download, first.download);
    EXPECT_EQ(second.uploaded, first.uploaded);
}

TEST(LineValues, EveryTableEntryIsReadBackFromItsFormOnTheLine) {
    const struct {
        const char* name;
        std::span<const float> table;
        std::vector<int> cells;
    } tables[] = {
        {"gain", GainTable, {BandGainCell(0, 1), BandGainCell(2, 10)}},
        {"frequency", FrequencyTable,
         {BandFrequencyCell(1, 5), cell::kTrebleHighPassFrequency, cell::kBassHighPassFrequency,
          cell::kBassLowPassFrequency}},
        {"Q", QTable, {BandQCell(0, 1), BandQCell(2, 7)}},
    };
    for (const auto& t : tables)
        for (int n : t.cells)
            for (float entry : t.table) {
                const std::optional<float> back = TableEntryReported(n, ValueOnTheLine(n, entry));
                ASSERT_TRUE(back) << t.name << " " << entry;
                EXPECT_EQ(Bits(*back), Bits(entry)) << t.name << " cell " << n;
            }
    // Only band and crossover values have tables; a report that is no entry's
    // form stays as it is.
    EXPECT_FALSE(TableEntryReported(cell::kInputLevel, 0.69f));
    EXPECT_FALSE(TableEntryReported(cell::kInputDelay, 0.69f));
    EXPECT_FALSE(TableEntryReported(BandQCell(0, 1), 0.7f));  // 0.7 goes out as 0.69
    EXPECT_FALSE(TableEntryReported(BandGainCell(0, 1), -0.0f));
}

TEST(LineValues, DownloadThenUploadKeepsTheFactoryModes) { ExpectStableRoundTrip(FactoryModeBank()); }

TEST(LineValues, DownloadThenUploadKeepsPresetsOfOtherTableEntries) {
    std::mt19937 pick(13);
    const auto entryOf = [&pick](std::span<const float> table) {
        return table[std::uniform_int_distribution<std::size_t>(0, table.size() - 1)(pick)];
    };
    for (int preset = 0; preset < 3; ++preset) {
        ModeBankValues bank = FactoryModeBank();
        for (CellValues& mode : bank) {
            for (int c = 0; c < kChannelCount; ++c)
                for (int b = 1; b <= kBandCount; ++b) {
                    mode[BandGainCell(c, b)] = entryOf(GainTable);
                    mode[BandFrequencyCell(c, b)] = entryOf(std::span(FrequencyTable).subspan(35, 362));
                    mode[BandQCell(c, b)] = entryOf(QTable);
                }
            mode[cell::kTrebleHighPassFrequency] = entryOf(std::span(FrequencyTable).subspan(36, 361));
            mode[cell::kBassLowPassFrequency] = entryOf(std::span(FrequencyTable).subspan(36, 361));
            mode[cell::kBassLevel] = -7.5f;
        }
        SCOPED_TRACE(preset);
        ExpectStableRoundTrip(bank);
    }
}

// Values off the tables come back as the processor holds them; none of them
// is taken for a table entry it is not.
TEST(LineValues, ValuesOffTheTablesComeBackAsReported) {
    ModeBankValues bank = FactoryModeBank();
    const struct {
        int cell;
        float sent;
        float back;
    } cases[] = {
        {BandGainCell(0, 1), 1.83f, 1.83f},
        {BandGainCell(1, 2), -0.55f, -0.55f},
        {BandGainCell(2, 3), -0.0f, -0.0f},
        {BandFrequencyCell(0, 4), 26.85f, 26.85f},
        {BandFrequencyCell(1, 5), 1234.5f, 1234.5f},
        {BandQCell(2, 6), 0.71f, 0.7f},  // goes out as 0.70, read as reported
        {cell::kBassLowPassFrequency, 2500.25f, 2500.25f},
        {cell::kTrebleLevel, -3.3f, -3.29f},  // levels have no table
    };
    for (const auto& c : cases) bank[2][c.cell] = c.sent;
    const RoundTrip trip = DownloadThenUpload(bank);
    for (const auto& c : cases) EXPECT_EQ(Bits(trip.uploaded[2][c.cell]), Bits(c.back)) << "cell " << c.cell;
    // The table values around them come back as they went.
    for (int n = 3; n < 3 + 30 * kChannelCount; ++n) {
        if (std::ranges::any_of(cases, [n](const auto& c) { return c.cell == n; })) continue;
        EXPECT_EQ(Bits(trip.uploaded[2][n]), Bits(bank[2][n])) << "cell " << n;
    }
}

}  // namespace
}  // namespace velotune::link
