/*
 * Builds the shareable chart content for one channel: a title with the channel's name, a note with
 * its level, and the curves. The response comes from ComputeChannelResponse on a fresh table, so
 * it is the graph's and the CSV's numbers. With a measurement, its three curves are pushed first,
 * and the channel response always comes last.
 */
#include "graph/view/ChannelPlot.h"

#include <memory>

#include "graph/math/ChannelResponse.h"
#include "model/ChannelLayout.h"
#include "model/ValueFormat.h"

namespace velotune::graph {

PlotContent ChannelPlotContent(const CellValues& cells, ChannelId channel, const QString& title,
                               const MeasurementCurves* measurement) {
    const ChannelLayout& layout = ChannelLayoutOf(channel);
    PlotContent content;
    content.title = title + QStringLiteral(" \u2014 ") +
                    QString::fromLatin1(layout.name.data(), static_cast<qsizetype>(layout.name.size()));
    // The level is no part of the curve (the graph leaves it out too), but a
    // reader comparing channels needs it.
    const float level = cells[static_cast<std::size_t>(layout.levelCell)];
    content.note = QStringLiteral("Channel level %1 dB (not in the curves)")
                       .arg(QString::fromStdString(FormatValue(level, FormatKind::Tenths)));
    // On the heap: twelve rows plus a total, each of 420 doubles, come to about 43 KB. A new table
    // has no valid keys, so every row is computed.
    const auto table = std::make_unique<ResponseTable>();
    ComputeChannelResponse(cells, channel, *table);
    if (measurement != nullptr) {
        content.note += QStringLiteral("; ") + measurement->errorLine;
        content.curves.push_back(
            {QStringLiteral("measured (1/6 octave)"), kMeasuredGrey, measurement->measuredDb});
        content.curves.push_back(
            {QStringLiteral("target"), kTargetColour, measurement->targetDb, Qt::DashLine});
        content.curves.push_back(
            {QStringLiteral("predicted: measured + EQ"), kPredictedBlue, measurement->predictedDb});
    }
    content.curves.push_back({QStringLiteral("channel response"), kResponseGreen, table->total()});
    return content;
}

}  // namespace velotune::graph
