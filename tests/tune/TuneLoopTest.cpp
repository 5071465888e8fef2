// The tuning loop's steps and its bad days, offline: a stand-in sound card
// (a fixed room that ignores the bands) and a stand-in for the program that
// sends every edit at once and can lose the processor. What the loop must
// get right here is what it writes into the working set and what it says;
// the tuning itself is tested through the simulated loudspeaker
// (TunePipeWireTest.cpp).
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "support/SyntheticPath.h"
#include "model/ValueTables.h"
#include "tune/TuneLoop.h"

namespace velotune::tune {
namespace {

using namespace std::chrono_literals;

class StandInHost : public TuneHost {
public:
    ParameterStore store;
    std::atomic<bool> linked{true};
    int loseAtBandWrite = -1;  // the link goes at this Bands write (1, 2, ...), before anything is sent
    std::vector<WriteKind> kinds;

    CellValues working() const override { return store.working.values(); }
    // Everything written goes out at once while linked.
    CellValues sent() const override {
        if (linked) const_cast<ModeRecord&>(store.sent).assign(store.working.values());
        return store.sent.values();
    }
    bool connected() const override { return linked; }
    bool sendingChanges() const override { return false; }
    bool write(const std::vector<eq::CellWrite>& writes, WriteKind kind) override {
        kinds.push_back(kind);
        const auto bandWrites = std::count(kinds.begin(), kinds.end(), WriteKind::Bands);
        if (kind == WriteKind::Bands && bandWrites == loseAtBandWrite) linked = false;
        for (const eq::CellWrite& w : writes) store.editCell(w.cell, w.value);
        return true;
    }
};

// The stand-in card of the measurement tests, which can also stall (until
// cancelled) or go silent from a given take on.
class Card : public measure::testing::StandInAudio {
public:
    int stallFromTake = 0;   // 0: never
    int silentFromTake = 0;  // 0: never
    std::atomic<bool> stalling{false};

    audio::TakeResult take(const audio::TakeRequest& request, std::stop_token stop,
                           const audio::TakeProgress& progress) override {
        const int next = takes + 1;
        stall = stallFromTake > 0 && next >= stallFromTake;
        stalling = stall;
        if (silentFromTake > 0 && next >= silentFromTake) gainDb = -120;
        return StandInAudio::take(request, stop, progress);
    }
};

TuneRequest Request(ChannelId channel) {
    TuneRequest r;
    r.channel = channel;
    r.measure.settings = DefaultTakeSettings();
    r.measure.settings.sweepSeconds = 1.0;
    r.fit.range = {40, 16000};
    return r;
}

TEST(TuneLoop, WritesTheFittedBandsAndSaysTheLine) {
    StandInHost host;
    // Band 5 (1 kHz, Q 0.7) is set to +3 dB, the others flat; the card hears
    // +6 dB there: the fit is to take out only the 3 dB the bands do not make.
    for (int b = 1; b <= kBandCount; ++b) host.store.editCell(BandGainCell(0, b), b == 5 ? 3.0f : 0.0f);
    host.store.sent.assign(host.store.working.values());
    Card card;
    card.filter = measure::testing::Biquad::Peaking(1000, 0.7, 6, 48000);
    TuneRequest request = Request(ChannelId::Input);
    request.passes = 2;
    const TuneOutcome out = RunTune(host, card, request, {});
    ASSERT_TRUE(out.tuned) << out.message;
    // The stand-in ignores the bands, so each after-take is far from its
    // prediction and is taken once more: one take before, two after each pass.
    EXPECT_EQ(card.takes, 5);
    ASSERT_EQ(out.passes.size(), 2u);
    EXPECT_EQ(out.passes[0].afterTakes, 2);
    // The bands of the last pass are in the working set; the mutes were never touched.
    for (const eq::CellWrite& w : out.passes.back().bands)
        EXPECT_EQ(host.store.working.cell(w.cell), w.value) << w.cell;
    EXPECT_EQ(host.kinds, (std::vector<WriteKind>{WriteKind::Bands, WriteKind::Bands}));
    EXPECT_TRUE(
        std::regex_match(out.line, std::regex("before: RMS [0-9]+\\.[0-9]{2} dB, max [0-9]+\\.[0-9]{2} dB; "
                                              "after: RMS [0-9]+\\.[0-9]{2} dB, max [0-9]+\\.[0-9]{2} dB; "
                                              "after vs predicted: RMS [0-9]+\\.[0-9]{2} dB")))
        << out.line;
    // The stand-in ignores the bands, so only the first fit is checked: about
    // -3 dB at 1 kHz against the bass, and close to flat with it.
    const fit::MeasurementFit& first = out.passes.front().fit;
    const auto at = [&first](double hz) {
        std::size_t i = 0;
        while (FrequencyTable[i] < hz) ++i;
        return first.fit.eqDb[i];
    };
    EXPECT_NEAR(at(1000) - at(60), -3.0, 0.4);
    EXPECT_LT(first.error.rmsDb, 0.3);
}

TEST(TuneLoop, BadDaysLeaveTheBandsAndMutesAsTheyWere) {
    struct Case {
        const char* name;
        bool linkedAtStart;
        int loseAtBandWrite;
        int stallFromTake;  // cancelled while it stalls
        int silentFromTake;
        const char* failure;  // the start of `failure`; "" for a cancel
    };
    const Case cases[] = {
        {"not connected", false, -1, 0, 0, "not connected to the processor"},
        {"silent before-take", true, -1, 0, 1, "measuring before tuning: no signal"},
        {"lost while sending", true, 1, 0, 0, "sending the new bands: the processor was lost"},
        {"silent after-take", true, -1, 0, 2, "measuring after pass 1: no signal"},
        {"cancel in the after-take", true, -1, 2, 0, ""},
        {"cancel in the before-take", true, -1, 1, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandInHost host;
        host.linked = c.linkedAtStart;
        host.loseAtBandWrite = c.loseAtBandWrite;
        // The Treble Output muted by its user, the Bass Output playing.
        host.store.working.setCell(cell::kTrebleMute, 1.0f);
        host.store.sent.setCell(cell::kTrebleMute, 1.0f);
        const CellValues start = host.store.working.values();
        Card card;
        card.filter = measure::testing::Biquad::Peaking(3000, 2, 6, 48000);
        card.stallFromTake = c.stallFromTake;
        card.silentFromTake = c.silentFromTake;

        std::stop_source stop;
        std::jthread canceller([&card, &stop](std::stop_token done) {
            while (!done.stop_requested() && !card.stalling) std::this_thread::sleep_for(5ms);
            if (card.stalling) stop.request_stop();
        });
        const TuneOutcome out = RunTune(host, card, Request(ChannelId::TrebleOutput), stop.get_token());
        canceller.request_stop();

        EXPECT_FALSE(out.tuned);
        EXPECT_TRUE(out.line.empty());
        EXPECT_EQ(out.cancelled, std::string(c.failure).empty());
        EXPECT_TRUE(out.failure.starts_with(c.failure)) << out.failure;
        const CellValues end = host.store.working.values();
        for (int n = 0; n < kCellCount; ++n)
            EXPECT_EQ(end[n], start[n]) << "cell " << n << ": " << out.message;
        const bool wroteBands = std::count(host.kinds.begin(), host.kinds.end(), WriteKind::Bands) > 0;
        EXPECT_EQ(out.tookBack, wroteBands);
        // Lost: the processor may keep the takes' mutes, and the user is told.
        EXPECT_EQ(out.note.empty(), c.loseAtBandWrite < 0) << out.message;
    }
}

TEST(TuneLoop, OutputTakesHearOnlyThatOutput) {
    StandInHost host;
    host.store.working.setCell(cell::kTrebleMute, 1.0f);
    std::vector<std::pair<float, float>> heard;  // (treble, bass) mutes at each take
    struct Recording : Card {
        StandInHost* host;
        std::vector<std::pair<float, float>>* heard;
        audio::TakeResult take(const audio::TakeRequest& r, std::stop_token s,
                               const audio::TakeProgress& p) override {
            heard->push_back(
                {host->store.sent.cell(cell::kTrebleMute), host->store.sent.cell(cell::kBassMute)});
            return Card::take(r, s, p);
        }
    } recording;
    recording.host = &host;
    recording.heard = &heard;
    const TuneOutcome out = RunTune(host, recording, Request(ChannelId::TrebleOutput), {});
    ASSERT_TRUE(out.tuned) << out.message;
    EXPECT_EQ(heard, (std::vector<std::pair<float, float>>{{0.0f, 1.0f}, {0.0f, 1.0f}}));
    EXPECT_EQ(host.store.working.cell(cell::kTrebleMute), 1.0f);
    EXPECT_EQ(host.store.working.cell(cell::kBassMute), 0.0f);
    EXPECT_EQ(host.kinds, (std::vector<WriteKind>{WriteKind::Mutes, WriteKind::Bands, WriteKind::Mutes}));
}

TEST(TuneLoop, OutputRangeLiesInsideItsCrossovers) {
    const CellValues factory =
        FactoryMode(0);  // Treble high-pass 2 kHz; Bass 20 Hz high-pass, 3 kHz low-pass
    const fit::FitRange treble = DefaultRange(factory, ChannelId::TrebleOutput);
    const fit::FitRange bass = DefaultRange(factory, ChannelId::BassOutput);
    EXPECT_NEAR(treble.lowHz, 2828, 1);
    EXPECT_EQ(treble.highHz, 16000);
    EXPECT_EQ(bass.lowHz, 40);
    EXPECT_NEAR(bass.highHz, 2121, 1);
    EXPECT_EQ(DefaultRange(factory, ChannelId::Input).lowHz, 40);
}

}  // namespace
}  // namespace velotune::tune
