#include "engine/ChangeSender.h"

#include <array>
#include <bit>
#include <cmath>

#include "model/ChannelLayout.h"

namespace velotune::engine {

using namespace std::chrono_literals;

bool CellChanged(std::uint32_t workingBits, std::uint32_t sentBits) {
    const float working = std::bit_cast<float>(workingBits);
    const float sent = std::bit_cast<float>(sentBits);
    if (std::isnan(working) || std::isnan(sent)) return workingBits != sentBits;
    return working != sent;
}

void ChangeSender::start() {
    if (thread_.joinable()) return;
    ctx_.sendingChanges.store(false);
    thread_ = std::jthread([this](std::stop_token stop) {
        while (!stop.stop_requested()) runPass(stop);
    });
}

void ChangeSender::stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
    thread_ = std::jthread();
}

// The SentRecord takes the value before the frame is written: a frame that
// fails to go out is not retried until the cell changes again.
bool ChangeSender::sendIfChanged(int cell, std::chrono::milliseconds pause, const auto& build) {
    // The port went during this pass: nothing more can go out, and finishing
    // the pass must not cost a pause per cell (closing the window waits for it).
    if (!ctx_.deviceConnected.load()) return false;
    ParameterStore& store = ctx_.store;
    const std::uint32_t working = store.working.bits(cell);
    if (!CellChanged(working, store.sent.bits(cell))) return false;
    ctx_.sendingChanges.store(true);
    store.sent.setBits(cell, working);
    ctx_.sendFrame(build, pause);
    return true;
}

namespace {

// A channel's block: its settings other than the level and the bands, in the
// order the sender compares them, each with the frame that carries it. A
// setting the channel has no cell for is passed over.
struct BlockEntry {
    Setting setting;
    protocol::FrameKind frame;
};

constexpr std::array<BlockEntry, 11> kBlock{{
    {Setting::LimiterThreshold, protocol::FrameKind::Limiter},
    {Setting::LimiterAttack, protocol::FrameKind::Limiter},
    {Setting::LimiterRelease, protocol::FrameKind::Limiter},
    {Setting::Delay, protocol::FrameKind::Delay},
    {Setting::HighPassFrequency, protocol::FrameKind::HighPass},
    {Setting::HighPassType, protocol::FrameKind::HighPass},
    {Setting::LowPassFrequency, protocol::FrameKind::LowPass},
    {Setting::LowPassType, protocol::FrameKind::LowPass},
    {Setting::Mute, protocol::FrameKind::Mute},
    {Setting::PhaseLocation, protocol::FrameKind::PhaseLocation},
    {Setting::LimiterRatio, protocol::FrameKind::Limiter},
}};

}  // namespace

bool ChangeSender::compareBlock(ChannelId c) {
    const ModeRecord& working = ctx_.store.working;
    const ChannelLayout& layout = ChannelLayoutOf(c);
    bool sentAny = false;
    for (const BlockEntry& entry : kBlock) {
        const std::optional<int> cell = layout.cellOf(entry.setting);
        if (!cell) continue;
        auto build = [&]() -> std::optional<protocol::CommandFrame> {
            const std::uint8_t mode = ctx_.store.modeIndex();
            switch (entry.frame) {
            case protocol::FrameKind::Limiter: return protocol::LimiterFrame(working, mode, c);
            case protocol::FrameKind::Delay: return protocol::DelayFrame(working, mode);
            case protocol::FrameKind::PhaseLocation: return protocol::PhaseLocationFrame(working, mode, c);
            case protocol::FrameKind::HighPass: return protocol::HighPassFrame(working, mode, c);
            case protocol::FrameKind::LowPass: return protocol::LowPassFrame(working, mode, c);
            case protocol::FrameKind::Mute: return protocol::MuteFrame(working, mode, c);
            default: return std::nullopt;
            }
        };
        sentAny |= sendIfChanged(*cell, kOtherPause, build);
    }
    return sentAny;
}

void ChangeSender::runPass(const std::stop_token& stop) {
    ParameterStore& store = ctx_.store;
    const ModeRecord& working = store.working;

    // A stop request lets a begun pass finish: the edits it has not reached
    // yet would otherwise never be sent, since the next Connect marks
    // everything sent.
    if (ctx_.downloadState.load() == DownloadState::Idle && ctx_.deviceConnected.load()) {
        bool sentAny = false;
        for (const ChannelLayout& layout : kChannelLayouts) {
            const ChannelId c = layout.channel;
            sentAny |= sendIfChanged(layout.levelCell, kLevelBandPause,
                                     [&] { return protocol::LevelFrame(working, store.modeIndex(), c); });
        }
        // Band by band, gain, frequency and Q: one frame carries all three.
        for (const ChannelLayout& layout : kChannelLayouts) {
            const ChannelId c = layout.channel;
            for (int band = 0; band < kBandCount; ++band) {
                for (const int n : {layout.gainCell(band), layout.frequencyCell(band), layout.qCell(band)})
                    sentAny |= sendIfChanged(n, kLevelBandPause, [&] {
                        return protocol::EqBandFrame(working, store.modeIndex(), c, band);
                    });
            }
        }
        const std::uint16_t active = store.activeChannelValue();
        if (active < kChannelCount) sentAny |= compareBlock(static_cast<ChannelId>(active));
        // Taken after the edit it was set for (the flag follows the commit),
        // so the comparison sees the committed value.
        const unsigned flush = ctx_.blocksToFlush.exchange(0);
        for (int n = 0; n < kChannelCount; ++n)
            if (n != active && (flush & (1u << n))) sentAny |= compareBlock(static_cast<ChannelId>(n));
        // A pass that found nothing to send means the processor is up to date.
        if (!sentAny) ctx_.sendingChanges.store(false);
    }
    if (stop.stop_requested()) return;

    // Only the open port is probed; probing every other port on each pass
    // would toggle their modem lines. A hang-up reaches the reply reader at
    // once; this check is for a device node that goes without one, and runs
    // every few passes because each probe costs system calls.
    if (++passesSinceProbe_ >= kPassesPerPresenceCheck) {
        passesSinceProbe_ = 0;
        if (ctx_.openPortNumber.load() > 0 && !ctx_.portStillPresent()) ctx_.markPortLost();
    }

    // A finished download ends the pause whether or not this thread saw it
    // running.
    DownloadState finished = DownloadState::Finished;
    const bool downloadEnded = ctx_.downloadState.compare_exchange_strong(finished, DownloadState::Idle);

    // Paused or not, every pass ends with one pause (one wake-up per pass):
    // no busy loop while a download runs or nothing is open.
    ctx_.sleeper.sleepFor(kPassPause + kPresencePause + (downloadEnded ? kAfterDownloadPause : 0ms));
}

}  // namespace velotune::engine
