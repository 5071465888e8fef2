/*
 * Runs one tuning of a channel as a series of blocking steps on the caller's thread. A Run object
 * checks the request and sets and confirms the mutes. It takes the before-measurement, then on
 * each pass fits, writes the bands, waits until the change sender has put them on the line, and
 * measures again. Every exit goes through done(), which puts the bands back unless the run ended
 * tuned, restores the mutes and builds the user message. WaitSent is the one wait on the host: it
 * polls the sent record and the sender's flag until the write is out, the link drops, a stop
 * arrives or time runs out.
 */
#include "tune/TuneLoop.h"

#include <bit>
#include <chrono>
#include <thread>

#include "model/ChannelLayout.h"

namespace velotune::tune {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How often WaitSent rereads the sent record and the sender's flag.
constexpr auto kPoll = 10ms;
// Time granted per written cell, on top of the caller's allowance.
constexpr auto kPerCell = 150ms;
constexpr auto kSettle = 100ms;

enum class SendWait { Sent, Lost, Stopped, Late };

// Compares bit patterns, so a cell counts as sent only when it holds exactly the float written:
// 0.0 and -0.0 differ here.
bool SameBits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// Until every cell of `writes` is in the sent record as written and the
// change sender has finished its pass: then its frames have left.
SendWait WaitSent(const TuneHost& host, const std::vector<eq::CellWrite>& writes, const std::stop_token& stop,
                  std::chrono::milliseconds allowance) {
    // With the default 3000 ms allowance, a write of 6 cells gets 3000 + 6 × 150 = 3900 ms.
    const auto deadline = Clock::now() + allowance + kPerCell * static_cast<int>(writes.size());
    while (true) {
        // Link loss is checked first, so a dropped link ends the wait even when the cells already
        // match.
        if (!host.connected()) return SendWait::Lost;
        const CellValues sent = host.sent();
        bool all = true;
        for (const eq::CellWrite& w : writes)
            all = all && SameBits(sent[static_cast<std::size_t>(w.cell)], w.value);
        // Both are needed: the cells in the sent record and no pass under way, so the frames have
        // left. With no writes the match holds at once and only the sender's flag is waited for.
        if (all && !host.sendingChanges()) return SendWait::Sent;
        // Checked after success, so a write that is already out reports Sent even when a stop was
        // requested.
        if (stop.stop_requested()) return SendWait::Stopped;
        if (Clock::now() > deadline) return SendWait::Late;
        std::this_thread::sleep_for(kPoll);
    }
}

// The writes that change something in `cells`.
std::vector<eq::CellWrite> Changing(const std::vector<eq::CellWrite>& writes, const CellValues& cells) {
    std::vector<eq::CellWrite> out;
    for (const eq::CellWrite& w : writes) {
        // A write that the cells already hold bit for bit is dropped, so it is neither written nor
        // waited for.
        if (!SameBits(cells[static_cast<std::size_t>(w.cell)], w.value)) out.push_back(w);
    }
    return out;
}

// For an output: itself heard, the other output muted. Nothing for the Input.
std::vector<eq::CellWrite> MutesForTakes(ChannelId channel) {
    // Tuning the Input keeps both outputs as they are, so the whole loudspeaker is heard.
    if (channel == ChannelId::Input) return {};
    const bool treble = channel == ChannelId::TrebleOutput;
    // Tuning the TrebleOutput gives treble mute 0 and bass mute 1; the BassOutput gets the
    // reverse.
    return {{treble ? cell::kTrebleMute : cell::kBassMute, 0.0f},
            {treble ? cell::kBassMute : cell::kTrebleMute, 1.0f}};
}

// Stopped and Sent give no text: callers turn Stopped into a cancel and never pass Sent here.
std::string WaitText(SendWait wait) {
    switch (wait) {
    case SendWait::Lost: return "the processor was lost";
    case SendWait::Late: return "the change sender did not send them in time";
    case SendWait::Stopped:
    case SendWait::Sent: break;
    }
    return "";
}

class Run {
public:
    Run(TuneHost& host, audio::DuplexAudio& audio, const TuneRequest& request, std::stop_token stop,
        const TuneProgressCallback& progress, const TuneOptions& options)
        : host_(host),
          audio_(audio),
          request_(request),
          stop_(std::move(stop)),
          progress_(progress),
          options_(options) {}

    TuneOutcome run() {
        // Set before any check, so even a failed outcome carries the range.
        out_.range = request_.fit.range;
        const std::string name = ChannelName(request_.channel);
        // A bad request or a missing link stops the run before anything is written, so done() has
        // nothing to put back.
        if (std::string problem = RequestProblem(request_); !problem.empty()) return fail(problem);
        if (!host_.connected())
            return fail("not connected to the processor: nothing was measured or changed");
        // One snapshot gives both the bands to restore and the mutes' values before the run.
        const CellValues start = host_.working();
        out_.oldBands = BandCells(start, request_.channel);

        // Only the mutes that must change are written and remembered, so done() restores exactly
        // those.
        muteWrites_ = Changing(MutesForTakes(request_.channel), start);
        for (const eq::CellWrite& w : muteWrites_)
            mutesBack_.push_back({w.cell, start[static_cast<std::size_t>(w.cell)]});
        if (!muteWrites_.empty()) {
            report(TuneStage::Muting, 0, 0);
            if (!host_.write(muteWrites_, WriteKind::Mutes)) return fail("the window closed");
            const SendWait wait = WaitSent(host_, muteWrites_, stop_, options_.sendAllowance);
            if (wait == SendWait::Stopped) return cancel();
            if (wait != SendWait::Sent) return fail("muting the other output: " + WaitText(wait));
        }

        std::optional<measure::Measurement> take =
            measure(0, TuneStage::MeasuringBefore, "measuring before tuning");
        // measure() has already recorded the cancel or the refusal; only the mutes need undoing.
        if (!take) return done();
        std::string problem;
        std::optional<TakeError> before = ErrorOfTake(*take, request_.fit, problem);
        if (!before) return fail("measuring before tuning: " + problem);
        out_.before = std::move(take);
        out_.beforeError = std::move(before);

        // Reassigned after each push_back, because the vector may move its elements.
        const measure::Measurement* last = &*out_.before;
        for (int pass = 1; pass <= request_.passes; ++pass) {
            report(TuneStage::Fitting, pass, 0);
            std::optional<fit::MeasurementFit> fitted =
                FitPass(*last, host_.working(), request_.fit, request_.channel, problem);
            // A takeBack rather than a fail, because earlier passes may have written bands.
            if (!fitted) return takeBack("fitting pass " + std::to_string(pass) + ": " + problem);
            TunePass p;
            p.bands = fit::BandWrites(fitted->fit, request_.channel);
            p.fit = std::move(*fitted);

            report(TuneStage::Sending, pass, 0);
            if (!host_.write(p.bands, WriteKind::Bands)) return takeBack("the window closed");
            // Set only once the host has accepted the bands, so done() puts bands back only when
            // some were written.
            wroteBands_ = true;
            const SendWait wait =
                WaitSent(host_, Changing(p.bands, host_.sent()), stop_, options_.sendAllowance);
            if (wait == SendWait::Stopped) return cancel();
            if (wait != SendWait::Sent) return takeBack("sending the new bands: " + WaitText(wait));

            // The processor has the bands once they are on the line; the
            // audio follows within a block.
            std::this_thread::sleep_for(kSettle);
            // A take far from the prediction (a passing noise, a glitch in
            // the audio path) is taken once more; the second one stands.
            for (int attempt = 1; attempt <= 2; ++attempt) {
                const std::string what = "measuring after pass " + std::to_string(pass);
                std::optional<measure::Measurement> after = measure(pass, TuneStage::MeasuringAfter, what);
                // measure() has set out_.failure or out_.cancelled already; takeBack keeps a
                // cancel over a failure.
                if (!after) return takeBack(out_.failure);
                std::optional<TakeError> afterError = ErrorOfTake(*after, request_.fit, problem);
                if (!afterError) return takeBack(what + ": " + problem);
                p.after = std::move(*after);
                p.afterError = std::move(*afterError);
                p.afterVsPredictedDb =
                    RmsDifference(p.afterError.curves.measuredDb, p.fit.predictedDb, p.fit.curves.weight);
                p.afterTakes = attempt;
                // An after-take 0.8 dB from its prediction stands; at 1.4 dB one more take is
                // made, and that take stands whatever it shows.
                if (p.afterVsPredictedDb <= kRetakeBeyondDb) break;
            }
            out_.passes.push_back(std::move(p));
            // The next pass fits from this after-take.
            last = &out_.passes.back().after;
            // A pass that made things worse is not built on.
            if (worse(out_.passes.back())) break;
        }

        // There is at least one pass here: RequestProblem requires passes of at least 1, and each
        // loop turn either pushes a pass or returns.
        const TunePass& final = out_.passes.back();
        out_.tuned = true;
        out_.line = ResultLine(out_.beforeError->error, final.afterError.error, final.afterVsPredictedDb);
        out_.worse = worse(final);
        if (out_.worse) {
            char text[200];
            std::snprintf(
                text, sizeof text,
                "The %s measures worse after tuning than before (RMS %.2f dB against %.2f dB): was the "
                "microphone moved?",
                name.c_str(), final.afterError.error.rmsDb, out_.beforeError->error.rmsDb);
            out_.message = text;
            // out_.tuned is already true, so done() will not put the bands back a second time. The
            // message mentions the old bands only when putBack got them into the working set.
            if (options_.takeBackWhenWorse) {
                putBack();
                out_.message += out_.tookBack ? " The old bands are set again." : "";
            } else {
                out_.message += " Undo puts the old bands back.";
            }
        } else {
            out_.message = "Tuned the " + name + ".";
        }
        return done();
    }

private:
    // With a before RMS of 2.0 dB, an after RMS of 2.6 dB is worse (above 2.5), while 2.4 dB is
    // not.
    bool worse(const TunePass& p) const {
        return p.afterError.error.rmsDb > out_.beforeError->error.rmsDb + kWorseByDb;
    }

    void report(TuneStage stage, int pass, double takeFraction) {
        if (!progress_) return;
        const int takes = 1 + request_.passes;
        // The before-take counts as take 0 and pass n's after-take as take n. With 2 passes,
        // halfway through pass 1's after-take gives (1 + 0.5) / 3 = 0.5.
        const int takesDone = stage == TuneStage::MeasuringBefore || stage == TuneStage::Muting ? 0 : pass;
        const double into =
            stage == TuneStage::MeasuringBefore || stage == TuneStage::MeasuringAfter ? takeFraction : 0;
        // The before-take and the muting report pass 0; the shown pass is at least 1.
        progress_({stage, std::max(pass, 1), std::min(1.0, (takesDone + into) / takes)});
    }

    // A take; nullopt when it was refused or cancelled (out_ then says so).
    std::optional<measure::Measurement> measure(int pass, TuneStage stage, const std::string& what) {
        report(stage, pass, 0);
        const measure::MeasureOutcome m = measure::Measure(
            audio_, request_.measure, stop_,
            [this, pass, stage](const measure::MeasureProgress& p) { report(stage, pass, p.fraction); });
        if (m.measurement) return m.measurement;
        // Either the measure's own flag or a stop request counts as a cancel, not as a failure.
        if (m.cancelled || stop_.stop_requested()) {
            out_.cancelled = true;
        } else {
            out_.failure = what + ": " + m.refusal;
        }
        return std::nullopt;
    }

    // The old bands into the working set, and out to the processor while it is there.
    void putBack() {
        // With no bands written there is nothing to put back.
        if (!wroteBands_) return;
        // Only the cells the working set no longer holds as they were are written.
        const std::vector<eq::CellWrite> back = Changing(out_.oldBands, host_.working());
        // If the host refuses, tookBack stays false and wroteBands_ stays set.
        if (!back.empty() && !host_.write(back, WriteKind::TakeBack)) return;
        // Also true when nothing differed, because the working set already holds the old bands.
        out_.tookBack = true;
        wroteBands_ = false;
        // A default stop_token never reports a stop, so a cancel cannot cut this wait short; its
        // result is not checked.
        if (!back.empty() && host_.connected()) WaitSent(host_, back, {}, options_.sendAllowance);
    }

    TuneOutcome takeBack(const std::string& failure) {
        if (!out_.cancelled) out_.failure = failure;
        return done();
    }

    TuneOutcome fail(const std::string& failure) {
        out_.failure = failure;
        return done();
    }

    TuneOutcome cancel() {
        out_.cancelled = true;
        return done();
    }

    // Every way out: the bands back unless tuned, the mutes back always.
    TuneOutcome done() {
        // A tuned run keeps its bands even when worse, unless run() has already put them back.
        if (!out_.tuned) putBack();
        if (!mutesBack_.empty()) {
            report(TuneStage::Restoring, request_.passes, 1);
            // Only mutes not yet back in the working set are written.
            const std::vector<eq::CellWrite> back = Changing(mutesBack_, host_.working());
            // A write that was refused or made while disconnected goes to the else branch. A write
            // that did not reach the line in time gets the same note as a refused one.
            if (!back.empty() && host_.write(back, WriteKind::Mutes) && host_.connected()) {
                if (WaitSent(host_, back, {}, options_.sendAllowance) != SendWait::Sent) {
                    out_.note =
                        "the mutes may not be as they were on the processor: check them after reconnecting";
                }
            } else if (!back.empty()) {
                out_.note =
                    "the mutes may not be as they were on the processor: check them after reconnecting";
            }
        }
        // The failure text is empty on a cancel, so the cancel wording is chosen first.
        if (!out_.tuned) {
            const std::string bands = out_.tookBack ? " The bands are as they were." : "";
            out_.message = out_.cancelled ? "Tuning cancelled." + bands
                                          : "Tuning stopped: " + out_.failure + "." + bands;
        }
        if (!out_.note.empty()) out_.message += " Note: " + out_.note + ".";
        // out_ is moved out, so a Run yields one outcome; RunTune uses a temporary for this.
        return std::move(out_);
    }

    TuneHost& host_;
    audio::DuplexAudio& audio_;
    const TuneRequest& request_;
    std::stop_token stop_;
    const TuneProgressCallback& progress_;
    const TuneOptions& options_;
    std::vector<eq::CellWrite> muteWrites_;
    std::vector<eq::CellWrite> mutesBack_;
    bool wroteBands_ = false;
    TuneOutcome out_;
};

}  // namespace

std::string StageText(const TuneProgress& p) {
    const std::string pass = std::to_string(p.pass);
    switch (p.stage) {
    case TuneStage::Muting: return "Muting the other output...";
    case TuneStage::MeasuringBefore: return "Measuring...";
    case TuneStage::Fitting: return "Fitting pass " + pass + "...";
    case TuneStage::Sending: return "Sending the bands of pass " + pass + "...";
    case TuneStage::MeasuringAfter: return "Measuring after pass " + pass + "...";
    case TuneStage::Restoring: return "Putting the mutes back...";
    }
    return {};
}

std::vector<eq::CellWrite> BandCells(const CellValues& cells, ChannelId channel) {
    const ChannelLayout& layout = ChannelLayoutOf(channel);
    std::vector<eq::CellWrite> out;
    for (int b = 0; b < kBandCount; ++b) {
        // The locked band contributes none of its three cells.
        if (b == layout.lockedBand) continue;
        // Each free band adds its gain, frequency and Q cells, in that order.
        for (const int c : {layout.gainCell(b), layout.frequencyCell(b), layout.qCell(b)}) {
            out.push_back({c, cells[static_cast<std::size_t>(c)]});
        }
    }
    return out;
}

TuneOutcome RunTune(TuneHost& host, audio::DuplexAudio& audio, const TuneRequest& request,
                    std::stop_token stop, const TuneProgressCallback& progress, const TuneOptions& options) {
    return Run(host, audio, request, std::move(stop), progress, options).run();
}

}  // namespace velotune::tune
