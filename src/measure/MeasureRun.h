#pragma once
// A whole measurement, or a level check, from the request to its outcome:
// the take played and recorded through a DuplexAudio, retaken after
// dropouts, checked and analysed. A measurement plays and records only: it
// never touches the processor or the working set.
//
// Thread contract: both calls block the calling thread for the take (use
// Measurer for a thread of its own); `progress` is called on that thread;
// a stop request ends them within about 50 ms.

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "audio/DuplexAudio.h"
#include "measure/Measurement.h"

namespace velotune::measure {

// After a take with an under- or overflow, up to this many more.
inline constexpr int kRetakes = 3;

struct MeasureRequest {
    std::string outputDevice = "default";
    std::string inputDevice = "default";
    MeasureSettings settings;
};

enum class Stage { LevelCheck, Playing, Analysing };

struct MeasureProgress {
    Stage stage = Stage::Playing;
    double fraction = 0;  // of the whole measurement, 0..1
    int attempt = 1;      // 2.. while retaking after a dropout
};
using ProgressCallback = std::function<void(const MeasureProgress&)>;

struct MeasureOutcome {
    std::optional<Measurement> measurement;
    std::string refusal;  // empty when measured or cancelled
    bool cancelled = false;
};

MeasureOutcome Measure(audio::DuplexAudio& audio, const MeasureRequest& request, std::stop_token stop,
                       const ProgressCallback& progress = {});

// The level check's tone.
inline constexpr double kLevelToneHz = 1000.0;

// A short tone (kLevelToneHz, one second, at the request's level) and what
// the input made of it.
struct LevelReading {
    double inputDbfs = -200;  // the loudest 50 ms, as a sine's peak level
    double peakDbfs = -200;   // the loudest sample
    bool clipped() const;
    bool silent() const;
};

struct LevelOutcome {
    std::optional<LevelReading> reading;
    std::string refusal;
    bool cancelled = false;
};

LevelOutcome CheckLevel(audio::DuplexAudio& audio, const MeasureRequest& request, std::stop_token stop,
                        const ProgressCallback& progress = {});

// "2 input overflows and 1 output underflow": what spoilt a take.
std::string DropoutText(int outputUnderflows, int inputOverflows);

}  // namespace velotune::measure
