#pragma once
// The chart of a channel to share (ResponsePlot): its response as the graph
// computes it from a record's cells, the channel's level in the note, and,
// with a measurement, the measured, target and predicted curves.
//
// Thread contract: the thread that runs the Qt application (fonts).

#include <QImage>
#include <QString>

#include "graph/view/ResponsePlot.h"
#include "model/ParameterStore.h"

namespace velotune::graph {

// A measurement set against a target, on the graph's grid.
struct MeasurementCurves {
    ResponseRow measuredDb{};
    ResponseRow targetDb{};
    ResponseRow predictedDb{};  // measured plus the channel's EQ
    QString errorLine;          // how far predicted is from target
};

// "<title> — Input"; `measurement` may be null.
PlotContent ChannelPlotContent(const CellValues& cells, ChannelId channel, const QString& title,
                               const MeasurementCurves* measurement);

// The curve colours, so that a preview and a saved chart agree.
inline const QColor kMeasuredGrey(150, 150, 150);
inline const QColor kTargetColour(200, 60, 40);
inline const QColor kPredictedBlue(30, 90, 220);
inline const QColor kResponseGreen(0, 150, 0);

}  // namespace velotune::graph
