// The tuning loop against the simulated loudspeaker in a private PipeWire
// server: velotune-sim --audio on a pty, the link to it, PortAudio's
// "default" devices (its sink and source), and the loop as the command-line
// tool runs it. Short sweeps keep these quick; the figures are the issue's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <thread>

#include "audio/PortAudioDuplex.h"
#include "protocol/Frames.h"
#include "engine/Link.h"
#include "ports/PortMap.h"
#include "ports/SystemPorts.h"
#include "support/SpawnedSim.h"
#include "ports/PosixSerialPort.h"
#include "support/TestHolderPlaces.h"
#include "support/PrivateAudioSuite.h"
#include "tune/TuneLoop.h"

namespace velotune::tune {
namespace {

using namespace std::chrono_literals;
using testing::CommandOutput;

// The simulated processor and loudspeaker with the link connected to it.
struct Rig {
    Rig(const std::string& dir, int roomSeed, std::vector<std::string> extra = {})
        : linkPath(dir + "/ttySim") {
        std::vector<std::string> options{"--audio", "--room-seed", std::to_string(roomSeed)};
        options.insert(options.end(), extra.begin(), extra.end());
        sim = std::make_unique<testing::SpawnedSim>(linkPath, dir + "/sim.log", options);
        if (!sim->ready()) return;
        ports::PortMap map;
        map.add(3, linkPath);
        ports = std::make_unique<ports::SystemPorts>(map, testing::TestHolderPlaces());
        link = std::make_unique<engine::Link>(store, *ports);
        connected = link->connect({}, 3).connected;
        host = std::make_unique<StoreHost>(store, *link);
        // A short take first: a loudspeaker node that has just joined the
        // graph can spoil the first take while the graph settles around it
        // (a jump in the path's delay mid-sweep), which a user's setup,
        // running for a while, does not see.
        TuneRequest warmUp = Request(ChannelId::Input, {40, 16000});
        warmUp.measure.settings.sweepSeconds = 1.0;
        measure::Measure(audio, warmUp.measure, {});
    }

    TuneOutcome tune(TuneRequest request, std::stop_token stop = {}) {
        return RunTune(*host, audio, request, std::move(stop));
    }

    // A take of the loudspeaker as it plays now, against the flat target over `range`.
    std::optional<TakeError> take(const fit::FitRange& range) {
        TuneRequest r = Request(ChannelId::Input, range);
        const measure::MeasureOutcome m = measure::Measure(audio, r.measure, {});
        std::string problem;
        if (!m.measurement) return std::nullopt;
        return ErrorOfTake(*m.measurement, r.fit, problem);
    }

    static TuneRequest Request(ChannelId channel, const fit::FitRange& range) {
        TuneRequest r;
        r.channel = channel;
        r.measure.settings = DefaultTakeSettings();
        r.measure.settings.sweepSeconds = 1.5;
        r.fit.range = range;
        return r;
    }

    // Until every edit is out.
    void awaitSent() {
        for (int i = 0; i < 500 && (link->sendingChanges() || store.working.values() != store.sent.values());
             ++i) {
            std::this_thread::sleep_for(10ms);
        }
    }

    std::string linkPath;
    std::unique_ptr<testing::SpawnedSim> sim;
    ParameterStore store;
    std::unique_ptr<ports::SystemPorts> ports;
    std::unique_ptr<engine::Link> link;
    std::unique_ptr<StoreHost> host;
    audio::PortAudioDuplex audio;
    bool connected = false;
};

class PipeWireTune : public testing::PrivateAudioSuite {
protected:
    std::string dir() const { return audio_->dir(); }
    std::string simOutput() const { return CommandOutput("cat " + file("sim.log.out")); }
};

const fit::FitRange kWhole{40, 16000};

void Print(const char* what, const TuneOutcome& out) {
    const TunePass& first = out.passes.front();
    std::printf("%s: before %.2f/%.2f predicted %.2f/%.2f after %.2f/%.2f vs predicted %.2f", what,
                out.beforeError->error.rmsDb, out.beforeError->error.maxDb, first.fit.error.rmsDb,
                first.fit.error.maxDb, first.afterError.error.rmsDb, first.afterError.error.maxDb,
                first.afterVsPredictedDb);
    if (out.passes.size() > 1)
        std::printf("; pass 2 after %.2f/%.2f", out.passes[1].afterError.error.rmsDb,
                    out.passes[1].afterError.error.maxDb);
    std::printf("\n");
}

// Each room with each channel: one pass brings it within 1 dB RMS of flat,
// as predicted; a second pass does not make it worse.
class PipeWireTuneRooms : public PipeWireTune, public ::testing::WithParamInterface<int> {};

TEST_P(PipeWireTuneRooms, OnePassComesFlatAndASecondKeepsIt) {
    const int room = GetParam();
    for (const ChannelId channel : {ChannelId::Input, ChannelId::TrebleOutput, ChannelId::BassOutput}) {
        SCOPED_TRACE(ChannelName(channel));
        Rig rig(dir(), room);
        ASSERT_TRUE(rig.sim->ready() && rig.connected) << simOutput() << audio_->logs();
        TuneRequest request = Rig::Request(channel, DefaultRange(rig.store.working.values(), channel));
        request.passes = 2;
        const auto started = std::chrono::steady_clock::now();
        const TuneOutcome out = rig.tune(request);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        ASSERT_TRUE(out.tuned) << out.message;
        Print(("room " + std::to_string(room) + " " + ChannelName(channel)).c_str(), out);
        std::printf("  %.1f s for %d takes of %.1f s\n", seconds, 3, request.measure.settings.sweepSeconds);
        const TunePass& first = out.passes.front();
        if (channel == ChannelId::Input) {
            EXPECT_GE(out.beforeError->error.rmsDb, 3.0);
        }
        // Within 1 dB, unless the fit itself says it cannot get there: room 2
        // has nulls of -13 dB near 240 and 380 Hz that a boost of at most
        // +6 dB only half fills (predicted about 1.0-1.4 dB RMS).
        EXPECT_LE(first.afterError.error.rmsDb, std::max(1.0, first.fit.error.rmsDb + 0.3));
        EXPECT_LE(first.afterVsPredictedDb, 0.3);
        ASSERT_EQ(out.passes.size(), 2u);
        EXPECT_LE(out.passes[1].afterError.error.rmsDb, first.afterError.error.rmsDb + 0.1);
        // The mutes are as they were, on the processor too.
        rig.awaitSent();
        EXPECT_EQ(rig.store.sent.cell(cell::kTrebleMute), 0.0f);
        EXPECT_EQ(rig.store.sent.cell(cell::kBassMute), 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(PipeWireRooms, PipeWireTuneRooms, ::testing::Values(1, 2, 3));

TEST_F(PipeWireTune, BandsSetBeforeAreAccountedFor) {
    // Input band 5 is at 1 kHz in the factory modes.
    const int gain5 = BandGainCell(0, 5);
    // What the fit works on (the take less the bands that played) and the error the run ends with.
    std::vector<ResponseRow> unequalised;
    std::vector<double> ends;
    for (const float gain : {0.0f, 6.0f}) {
        Rig rig(dir(), 2);
        ASSERT_TRUE(rig.sim->ready() && rig.connected) << simOutput();
        for (int b = 1; b <= kBandCount; ++b) rig.store.editCell(BandGainCell(0, b), 0.0f);
        rig.store.editCell(gain5, gain);
        rig.awaitSent();
        const TuneOutcome out = rig.tune(Rig::Request(ChannelId::Input, kWhole));
        ASSERT_TRUE(out.tuned) << out.message;
        Print(gain == 0 ? "flat bands" : "+6 dB at 1 kHz", out);
        unequalised.push_back(out.passes.front().fit.curves.measuredDb);
        ends.push_back(out.passes.back().afterError.error.rmsDb);
    }
    const ResponseRow weight = fit::RangeWeight(kWhole.lowHz, kWhole.highHz);
    EXPECT_LE(RmsDifference(unequalised[0], unequalised[1], weight), 0.2);
    EXPECT_NEAR(ends[0], ends[1], 0.2);
}

TEST_F(PipeWireTune, UndoSendsTheOldBandsAndTheLoudspeakerSoundsAsBefore) {
    Rig rig(dir(), 1);
    ASSERT_TRUE(rig.sim->ready() && rig.connected) << simOutput();
    const TuneOutcome out = rig.tune(Rig::Request(ChannelId::Input, kWhole));
    ASSERT_TRUE(out.tuned) << out.message;
    const std::size_t framesBefore = rig.sim->frames().size();
    // What the window's Undo does: the old bands back into the working set.
    for (const eq::CellWrite& w : out.oldBands) rig.store.editCell(w.cell, w.value);
    rig.awaitSent();
    // The old bands reached the processor: the last frame of each band is its old one.
    ModeRecord old;
    old.assign(FactoryMode(0));
    const auto frames = rig.sim->framesOnce(framesBefore + 1);
    for (int band = 0; band < kBandCount; ++band) {
        const protocol::CommandFrame expected = protocol::EqBandFrame(old, 1, ChannelId::Input, band);
        const std::vector<std::uint8_t> bytes(expected.bytes().begin(), expected.bytes().end());
        bool found = false;
        for (std::size_t i = framesBefore; i < frames.size(); ++i) found = found || frames[i].bytes == bytes;
        EXPECT_TRUE(found) << "band " << band + 1;
    }
    const std::optional<TakeError> again = rig.take(kWhole);
    ASSERT_TRUE(again);
    EXPECT_LE(
        RmsDifference(again->curves.measuredDb, out.beforeError->curves.measuredDb, again->curves.weight),
        0.3);
}

TEST_F(PipeWireTune, MutesComeBackOnCancelAndInTheWorkingSetWhenThePortIsLost) {
    for (const bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "simulator killed" : "cancelled");
        Rig rig(dir(), 1);
        ASSERT_TRUE(rig.sim->ready() && rig.connected) << simOutput();
        rig.store.editCell(cell::kBassMute, 1.0f);  // the user had the Bass Output muted
        rig.link->flushBlock(ChannelId::BassOutput);
        rig.awaitSent();
        const CellValues start = rig.store.working.values();
        std::stop_source stop;
        // Once the new bands are going out (a Treble band cell has been sent), end it.
        const auto bandSent = [&rig, &start] {
            for (const eq::CellWrite& w : BandCells(start, ChannelId::TrebleOutput)) {
                if (rig.store.sent.cell(w.cell) != w.value) return true;
            }
            return false;
        };
        std::jthread ender([&](std::stop_token done) {
            while (!done.stop_requested() && !bandSent()) std::this_thread::sleep_for(5ms);
            if (done.stop_requested()) return;
            if (kill)
                rig.sim->stop();
            else
                stop.request_stop();
        });
        const TuneOutcome out =
            rig.tune(Rig::Request(ChannelId::TrebleOutput, {3000, 16000}), stop.get_token());
        ender.request_stop();
        ender.join();
        EXPECT_FALSE(out.tuned);
        EXPECT_TRUE(out.line.empty());
        EXPECT_EQ(rig.store.working.values(), start) << out.message;
        if (kill) {
            EXPECT_NE(out.message.find("the processor was lost"), std::string::npos) << out.message;
        } else {
            rig.awaitSent();
            EXPECT_EQ(rig.store.sent.values(), start) << out.message;  // mutes and bands out again
        }
    }
}

TEST_F(PipeWireTune, CommandLineSaysTheLineAndItsStatus) {
    Rig rig(dir(), 3);  // the simulator alone; the tool connects to it
    ASSERT_TRUE(rig.sim->ready()) << simOutput();
    rig.link.reset();
    const std::string out =
        CommandOutput("VELOTUNE_PORTS=COM3=" + rig.linkPath + " " VELOTUNE_CLI_PATH +
                      " tune --port COM3 --output default --input default --channel input "
                      "--sweep 1.5 --save-to 2 2>&1; echo status $?");
    EXPECT_TRUE(
        std::regex_search(out, std::regex("\nbefore: RMS [0-9.]+ dB, max [0-9.]+ dB; after: RMS [0-9.]+ dB, "
                                          "max [0-9.]+ dB; after vs predicted: RMS [0-9.]+ dB \\(40 Hz"
                                          "\u2013"
                                          "16 kHz\\)\nsaved to Mode2 on the processor\nstatus 0\n")))
        << out;
    const std::string refused = CommandOutput("VELOTUNE_PORTS=COM3=" + rig.linkPath + " " VELOTUNE_CLI_PATH +
                                              " tune --port COM3 --output default --input 'no such mic' "
                                              "--channel bass --sweep 1 2>&1; echo status $?");
    EXPECT_NE(refused.find(
                  "velotune-cli: Tuning stopped: measuring before tuning: no audio device \"no such mic\""),
              std::string::npos)
        << refused;
    EXPECT_NE(refused.find("status 1"), std::string::npos);
}

}  // namespace
}  // namespace velotune::tune
