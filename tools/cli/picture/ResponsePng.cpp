#include <QGuiApplication>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "ResponsePicture.h"
#include "graph/view/ChannelPlot.h"
#include "graph/view/PagePicture.h"
#include "graph/view/PngFile.h"

namespace velotune::cli {
namespace {

// Fonts need a running application; a headless machine has no display, so
// the offscreen platform is used unless the caller chose one. The
// application lives until the process ends: the drawing code keeps fonts
// and pictures in statics, which must not outlive it.
void StartQt() {
    if (QCoreApplication::instance() != nullptr) return;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "velotune-cli";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

bool WritePng(const QImage& picture, const std::string& path, std::string& error) {
    if (graph::WritePngFile(picture, path)) return true;
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
}

}  // namespace

bool WriteResponsePng(const CellValues& cells, ChannelId channel, const std::string& path, std::string& error) {
    StartQt();
    return WritePng(graph::PagePictureFromCells(cells, channel), path, error);
}

bool WriteResponsePlot(const CellValues& cells, ChannelId channel, const std::string& title,
                       const MeasuredPlot* measured, const std::string& path, std::string& error) {
    StartQt();
    std::optional<graph::MeasurementCurves> curves;
    if (measured != nullptr) {
        curves = graph::MeasurementCurves{measured->curves.measuredDb, measured->curves.targetDb,
                                          measured->prediction.predictedDb,
                                          QString::fromStdString(measured->errorLine)};
    }
    const graph::PlotContent content =
        graph::ChannelPlotContent(cells, channel, QString::fromStdString(title), curves ? &*curves : nullptr);
    return WritePng(graph::DrawResponsePlot(content), path, error);
}

bool WriteTunedPlot(const CellValues& cells, ChannelId channel, const std::string& title, const TunedPlot& tuned,
                    const std::string& path, std::string& error) {
    StartQt();
    graph::PlotContent content = graph::ChannelPlotContent(cells, channel, QString::fromStdString(title), nullptr);
    content.note = QString::fromStdString(tuned.line);
    content.curves.push_back({QStringLiteral("before"), graph::kMeasuredGrey, tuned.beforeDb});
    content.curves.push_back({QStringLiteral("target"), graph::kTargetColour, tuned.targetDb, Qt::DashLine});
    content.curves.push_back({QStringLiteral("predicted"), graph::kPredictedBlue, tuned.predictedDb, Qt::DotLine});
    content.curves.push_back({QStringLiteral("after"), QColor(170, 40, 170), tuned.afterDb});
    return WritePng(graph::DrawResponsePlot(content), path, error);
}

}  // namespace velotune::cli
