#pragma once
// The tuning loop: measure with the bands as they are, fit the channel's
// bands against that take less the bands that played in it, write them into
// the working set for the change sender, wait until they are all on the
// line, measure again (once more when that take is far from the prediction:
// a passing noise or a glitch in the audio path); the next pass starts from
// that take.
//
// All passes of a run are one edit: the window makes them one undo step.
// Tuning an output mutes the other output for the takes (and unmutes the
// one tuned); both mutes are put back whatever happens. Tuning the Input
// measures the whole loudspeaker as it is.
//
// A run ends tuned only with an after-take for every pass. Otherwise the
// bands are as before the run: a take refused before any band was written
// stops it there; a cancel, a refused after-take, or bands that could not
// all go out take the new bands back from the working set (as an undo
// would), and `failure` says which step failed.
//
// Thread contract: RunTune blocks the calling thread (Tuner gives it a
// thread of its own); `host` and `progress` are called on that thread; a
// stop request ends the run at its next step, a take within about 50 ms.

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "audio/DuplexAudio.h"
#include "tune/TuneHost.h"
#include "tune/TuneMath.h"
#include "tune/TuneRequest.h"

namespace velotune::tune {

// The after-take is called worse than the before-take beyond this.
inline constexpr double kWorseByDb = 0.5;
// An after-take farther than this from its prediction (RMS) is taken again once.
inline constexpr double kRetakeBeyondDb = 1.0;

enum class TuneStage { Muting, MeasuringBefore, Fitting, Sending, MeasuringAfter, Restoring };

struct TuneProgress {
    TuneStage stage = TuneStage::MeasuringBefore;
    int pass = 1;         // 1..passes
    double fraction = 0;  // of the whole run, 0..1
};
using TuneProgressCallback = std::function<void(const TuneProgress&)>;

struct TunePass {
    fit::MeasurementFit fit;  // predictedDb: what the after-take was to show
    std::vector<eq::CellWrite> bands;
    measure::Measurement after;
    TakeError afterError;
    double afterVsPredictedDb = 0;
    int afterTakes = 1;  // 2 when the first after-take was far from the prediction
};

struct TuneOutcome {
    bool tuned = false;  // every pass has its after-take, the bands are set
    bool cancelled = false;
    std::string failure;    // "measuring before tuning: no signal: ..."; empty when tuned or cancelled
    bool worse = false;     // tuned, but the last after-take is worse than before by more than kWorseByDb
    bool tookBack = false;  // the working set's bands were put back as they were before the run
    std::string note;       // e.g. that a mute may still be set on the processor

    fit::FitRange range;
    std::optional<measure::Measurement> before;
    std::optional<TakeError> beforeError;
    std::vector<TunePass> passes;  // those with an after-take
    std::vector<eq::CellWrite> oldBands;

    // The line over the range: the first before-take, the last after-take
    // and its prediction. Empty unless tuned.
    std::string line;
    // One sentence for the user: "Tuned the Input: ..." or what failed.
    std::string message;
};

struct TuneOptions {
    // Put the old bands back when the after-take is worse (a program that
    // has no Undo to offer).
    bool takeBackWhenWorse = false;
    // How long the change sender may take over the cells of a write, beyond
    // 150 ms a cell.
    std::chrono::milliseconds sendAllowance{3000};
};

TuneOutcome RunTune(TuneHost& host, audio::DuplexAudio& audio, const TuneRequest& request,
                    std::stop_token stop, const TuneProgressCallback& progress = {},
                    const TuneOptions& options = {});

// "Measuring after pass 2...": what a run is doing, for a progress line.
std::string StageText(const TuneProgress& progress);

// The band cells of `channel` as `cells` hold them (gain, frequency, Q of
// each band, the locked band left out).
std::vector<eq::CellWrite> BandCells(const CellValues& cells, ChannelId channel);

}  // namespace velotune::tune
