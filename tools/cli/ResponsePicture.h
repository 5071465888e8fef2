#pragma once
// The response graph's picture of a channel, as its page draws it after a
// reload from these cells, or a chart of it to share, written as a PNG file. Drawn with Qt on its
// offscreen platform, so no display is needed; Qt is started only here, and
// only the first time a picture is asked for. A build without Qt has a
// version that always fails with a message saying so.

#include <string>

#include "fit/MeasurementFit.h"
#include "model/ParameterStore.h"

namespace velotune::cli {

// A measurement set against its target, with the channel's EQ added.
struct MeasuredPlot {
    fit::CorrectionCurves curves;
    fit::Prediction prediction;
    std::string errorLine;
};

// False with `error` set when the picture cannot be drawn or written.
bool WriteResponsePng(const CellValues& cells, ChannelId channel, const std::string& path, std::string& error);

// The chart to share: `title` (the file and mode), the channel's response
// and level, and the measured curves when `measured` is not null; in the
// format the extension of `path` names (.png, .jpg, .svg, ...). An extension
// Qt cannot write is refused before anything is written.
bool WriteResponsePlot(const CellValues& cells, ChannelId channel, const std::string& title,
                       const MeasuredPlot* measured, const std::string& path, std::string& error);

// A tuning run on the chart: the take before, the prediction and the take
// after, over the target, with the channel's response as tuned.
struct TunedPlot {
    ResponseRow beforeDb{};
    ResponseRow targetDb{};
    ResponseRow predictedDb{};
    ResponseRow afterDb{};
    std::string line;  // the run's result line, under the title
};
bool WriteTunedPlot(const CellValues& cells, ChannelId channel, const std::string& title, const TunedPlot& tuned,
                    const std::string& path, std::string& error);

}  // namespace velotune::cli
