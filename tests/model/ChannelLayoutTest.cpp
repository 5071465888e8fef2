/*
 * Checks the two-way mapping between the processor's numbered cells and the roles they hold: a
 * channel, a setting and, for band settings, a band. RoleOfCell goes from a cell number to a role,
 * ChannelLayout::cellOf goes back, and DescribeCell gives the display name and unit. The tests
 * require these to agree first on a table of sample cells, then on every cell below kCellCount,
 * with 113, 117 and 119 spare and holding no role. It also checks which settings each of the three
 * channels owns, and the value limits the pages clamp by.
 */
#include "model/ChannelLayout.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "model/CellNames.h"

namespace velotune {
namespace {

constexpr ChannelId kIn = ChannelId::Input;
constexpr ChannelId kTreble = ChannelId::TrebleOutput;
constexpr ChannelId kBass = ChannelId::BassOutput;

// One row of the numbering table: a cell and the role, name and unit it must map to.
struct RoleCase {
    int cell;
    ChannelId channel;
    Setting setting;
    int band;  // -1 for a setting that is not a band's
    const char* name;
    const char* unit;
};

// The processor's numbering: every cell that is not a band's, and the first
// and last band cells of each channel.
const std::vector<RoleCase> kRoleCases{
    {0, kIn, Setting::Level, -1, "Input level", "dB"},
    {1, kTreble, Setting::Level, -1, "Treble Output level", "dB"},
    {2, kBass, Setting::Level, -1, "Bass Output level", "dB"},
    {3, kIn, Setting::BandGain, 0, "Input band 1 gain", "dB"},
    {4, kIn, Setting::BandFrequency, 0, "Input band 1 frequency", "Hz"},
    {5, kIn, Setting::BandQ, 0, "Input band 1 Q", ""},
    {32, kIn, Setting::BandQ, 9, "Input band 10 Q", ""},
    {33, kTreble, Setting::BandGain, 0, "Treble Output band 1 gain", "dB"},
    {62, kTreble, Setting::BandQ, 9, "Treble Output band 10 Q", ""},
    {63, kBass, Setting::BandGain, 0, "Bass Output band 1 gain", "dB"},
    {67, kBass, Setting::BandFrequency, 1, "Bass Output band 2 frequency", "Hz"},
    {92, kBass, Setting::BandQ, 9, "Bass Output band 10 Q", ""},
    {93, kIn, Setting::LimiterThreshold, -1, "Input limiter threshold", "dB"},
    {94, kIn, Setting::LimiterAttack, -1, "Input limiter attack", "ms"},
    {95, kIn, Setting::LimiterRelease, -1, "Input limiter release", "ms"},
    {96, kIn, Setting::Delay, -1, "Input delay", "ms"},
    {97, kTreble, Setting::HighPassFrequency, -1, "Treble Output high-pass frequency", "Hz"},
    {98, kTreble, Setting::HighPassType, -1, "Treble Output high-pass type", "code"},
    {99, kTreble, Setting::LimiterThreshold, -1, "Treble Output limiter threshold", "dB"},
    {100, kTreble, Setting::LimiterAttack, -1, "Treble Output limiter attack", "ms"},
    {101, kTreble, Setting::LimiterRelease, -1, "Treble Output limiter release", "ms"},
    {102, kTreble, Setting::Mute, -1, "Treble Output mute", ""},
    {103, kTreble, Setting::PhaseLocation, -1, "Treble Output phase", ""},
    {104, kBass, Setting::LowPassType, -1, "Bass Output low-pass type", "code"},
    {105, kBass, Setting::LimiterThreshold, -1, "Bass Output limiter threshold", "dB"},
    {106, kBass, Setting::LimiterAttack, -1, "Bass Output limiter attack", "ms"},
    {107, kBass, Setting::LimiterRelease, -1, "Bass Output limiter release", "ms"},
    {108, kBass, Setting::HighPassFrequency, -1, "Bass Output high-pass frequency", "Hz"},
    {109, kBass, Setting::HighPassType, -1, "Bass Output high-pass type", "code"},
    {110, kBass, Setting::LowPassFrequency, -1, "Bass Output low-pass frequency", "Hz"},
    {111, kBass, Setting::Mute, -1, "Bass Output mute", ""},
    {112, kBass, Setting::PhaseLocation, -1, "Bass Output phase", ""},
    {114, kIn, Setting::LimiterRatio, -1, "Input limiter ratio", "%"},
    {115, kTreble, Setting::LimiterRatio, -1, "Treble Output limiter ratio", "%"},
    {116, kBass, Setting::LimiterRatio, -1, "Bass Output limiter ratio", "%"},
    {118, kIn, Setting::PhaseLocation, -1, "Input location", ""},
};

TEST(ChannelLayout, EachCellIsTheSettingTheProcessorNumbersItAndReadsBack) {
    // Band cells come in threes (gain, frequency, Q) from each channel's first band cell; for
    // example, Bass band 2 frequency is 63 + 3 x 1 + 1 = 67.
    for (const RoleCase& c : kRoleCases) {
        SCOPED_TRACE(c.name);
        const std::optional<CellRole> role = RoleOfCell(c.cell);
        ASSERT_TRUE(role.has_value());
        EXPECT_EQ(role->channel, c.channel);
        EXPECT_EQ(role->setting, c.setting);
        EXPECT_EQ(role->band, c.band);
        // Settings that are not a band's are looked up with band 0, since the row gives -1 for
        // them.
        EXPECT_EQ(ChannelLayoutOf(c.channel).cellOf(c.setting, c.band < 0 ? 0 : c.band), c.cell);
        EXPECT_EQ(DescribeCell(c.cell).name, c.name);
        EXPECT_EQ(DescribeCell(c.cell).unit, c.unit);
    }
    // Spare cells have no role but are still described, with the name spare.
    for (const int spare : {113, 117, 119}) {
        EXPECT_FALSE(RoleOfCell(spare).has_value()) << spare;
        EXPECT_EQ(DescribeCell(spare).name, "spare");
    }
    // Below zero, exactly at kCellCount and far above it: all are outside the table.
    for (const int outside : {-1, kCellCount, 1000}) EXPECT_FALSE(RoleOfCell(outside).has_value()) << outside;
}

// Walking every channel's row forwards reaches each cell 0..119 once, the
// spares never, and RoleOfCell walks each one back.
TEST(ChannelLayout, EveryCellHasExactlyOneOwner) {
    // Maps each cell number to every (channel, setting, band) that claims it, gathered by walking
    // the layouts forwards.
    std::map<int, std::vector<std::tuple<ChannelId, Setting, int>>> owners;
    for (const ChannelLayout& layout : kChannelLayouts) {
        for (int i = 0; i < kSettingCount; ++i) {
            const auto s = static_cast<Setting>(i);
            // Band settings are tried for each of the kBandCount bands, other settings once with
            // band 0; cellOf gives nothing where the channel lacks the setting.
            for (int b = 0; b < (IsBandSetting(s) ? kBandCount : 1); ++b)
                if (const std::optional<int> n = layout.cellOf(s, b))
                    owners[*n].emplace_back(layout.channel, s, IsBandSetting(s) ? b : -1);
        }
    }
    for (int n = 0; n < kCellCount; ++n) {
        SCOPED_TRACE(n);
        const std::optional<CellRole> role = RoleOfCell(n);
        const bool spare = n == 113 || n == 117 || n == 119;
        if (spare) {
            EXPECT_FALSE(owners.contains(n));
            continue;
        }
        // Exactly one owner, and it must match what RoleOfCell reports, so the forward and
        // backward maps agree.
        ASSERT_EQ(owners[n].size(), 1u);
        ASSERT_TRUE(role.has_value());
        EXPECT_EQ(owners[n][0], std::make_tuple(role->channel, role->setting, role->band));
    }
    // Owned cells plus spares account for every number below kCellCount, so no cell is left
    // without either an owner or a spare mark.
    EXPECT_EQ(owners.size() + kSpareCells.size(), static_cast<std::size_t>(kCellCount));
    EXPECT_EQ(owners.begin()->first, 0);
    EXPECT_EQ(owners.rbegin()->first, kCellCount - 2);  // 118, the Input location
}

// What each channel has and lacks: the settings that are not in every row.
TEST(ChannelLayout, OnlyTheChannelsThatHaveASettingGiveItACell) {
    struct Case {
        ChannelId channel;
        bool delay, mute, highPass, lowPass;
        int lockedBand;
    };
    // Input alone has a delay. Both outputs have mute and a high-pass; only Bass has a low-pass
    // and a locked band, 1, while the others hold -1.
    for (const Case& c : {Case{kIn, true, false, false, false, -1},
                          Case{kTreble, false, true, true, false, -1},
                          Case{kBass, false, true, true, true, 1}}) {
        const ChannelLayout& layout = ChannelLayoutOf(c.channel);
        SCOPED_TRACE(std::string(layout.name));
        EXPECT_EQ(layout.cellOf(Setting::Delay).has_value(), c.delay);
        EXPECT_EQ(layout.cellOf(Setting::Mute).has_value(), c.mute);
        EXPECT_EQ(layout.cellOf(Setting::HighPassFrequency).has_value(), c.highPass);
        EXPECT_EQ(layout.cellOf(Setting::HighPassType).has_value(), c.highPass);
        EXPECT_EQ(layout.cellOf(Setting::LowPassFrequency).has_value(), c.lowPass);
        EXPECT_EQ(layout.cellOf(Setting::LowPassType).has_value(), c.lowPass);
        // crossoverCount counts the filters present: 0 for Input, 1 for Treble, 2 for Bass.
        EXPECT_EQ(layout.crossoverCount(), (c.highPass ? 1 : 0) + (c.lowPass ? 1 : 0));
        EXPECT_EQ(layout.lockedBand, c.lockedBand);
        // Band cells run from gainCell(0) to the last band's qCell, and isBandCell is per channel.
        // For Input, qCell(9) is 32, and 33 is Treble's band 1 gain, a band cell but not Input's;
        // one below gainCell(0) is 2, the Bass Output level.
        EXPECT_TRUE(layout.isBandCell(layout.gainCell(0)));
        EXPECT_TRUE(layout.isBandCell(layout.qCell(kBandCount - 1)));
        EXPECT_FALSE(layout.isBandCell(layout.qCell(kBandCount - 1) + 1));
        EXPECT_FALSE(layout.isBandCell(layout.gainCell(0) - 1));
    }
}

// The limits the pages clamp and refuse by (that the band limits are the ends
// of their value tables is checked where the table is compiled).
TEST(ChannelLayout, ValueLimits) {
    // A named limit and the exact low and high ends it must hold.
    struct Case {
        const char* what;
        ValueLimits limits;
        float low, high;
    };
    const std::vector<Case> cases{
        {"level", kLevelLimits, -80.0f, 10.0f},
        {"band gain", kBandGainLimits, -24.0f, 12.0f},
        {"band frequency", kBandFrequencyLimits, 20.0f, 20000.0f},
        {"band Q", kBandQLimits, 0.4f, 128.0f},
        {"crossover frequency", kCrossoverFrequencyLimits, 20.0f, 20600.0f},
        {"limiter threshold", kLimiterLimits[kThreshold], -68.0f, 0.0f},
        {"limiter ratio", kLimiterLimits[kRatio], 1.0f, 100.0f},
        {"limiter attack", kLimiterLimits[kAttack], 10.0f, 5000.0f},
        {"limiter release", kLimiterLimits[kRelease], 10.0f, 5000.0f},
        {"delay", kDelayLimits, 0.0f, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.limits.low, c.low);
        EXPECT_EQ(c.limits.high, c.high);
    }
}

}  // namespace
}  // namespace velotune
