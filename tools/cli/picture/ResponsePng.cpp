#include <QBuffer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QSvgGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "ResponsePicture.h"
#include "graph/view/ChannelPlot.h"
#include "graph/view/PagePicture.h"
#include "graph/view/PngFile.h"
#include "graph/view/ResponsePlot.h"

namespace velotune::cli {
namespace {

// Fonts need a running application; a headless machine has no display, so
// the offscreen platform is used unless the caller chose one. The
// application lives until the process ends: the drawing code keeps fonts
// and pictures in statics, which must not outlive it.
QtMessageHandler g_qtMessages = nullptr;

// A tool without a desktop session has no runtime folder, and needs none:
// Qt's notice that XDG_RUNTIME_DIR is not set says nothing to its user.
// Every other message of Qt's goes where it would have gone.
void WithoutRuntimeNotice(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
    if (g_qtMessages != nullptr)
        g_qtMessages(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

void StartQt() {
    if (QCoreApplication::instance() != nullptr) return;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    g_qtMessages = qInstallMessageHandler(WithoutRuntimeNotice);
    static int argc = 1;
    static char name[] = "velotune-cli";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

bool Written(bool ok, const std::string& path, std::string& error) {
    if (!ok) error = "cannot write " + path + ": " + std::strerror(errno);
    return ok;
}

bool WritePng(const QImage& picture, const std::string& path, std::string& error) {
    return Written(graph::WritePngFile(picture, path), path, error);
}

// The extension of the file name (after the last dot of its last part),
// in lower case; "" when it has none.
QByteArray Extension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return QByteArray::fromStdString(path.substr(dot + 1)).toLower();
}

// What a chart can be written as: SVG and every image format Qt writes here.
QList<QByteArray> PlotFormats() {
    QList<QByteArray> formats = QImageWriter::supportedImageFormats();
    formats.append("svg");
    std::sort(formats.begin(), formats.end());
    return formats;
}

QByteArray SvgDocument(const graph::PlotContent& content, const QString& title) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(QSize(graph::kPlotWidth, graph::kPlotHeight));
    svg.setViewBox(QRect(0, 0, graph::kPlotWidth, graph::kPlotHeight));
    svg.setTitle(title);
    QPainter painter(&svg);
    graph::PaintResponsePlot(painter, content);
    painter.end();
    return bytes;
}

}  // namespace

bool WriteResponsePng(const CellValues& cells, ChannelId channel, const std::string& path, std::string& error) {
    StartQt();
    return WritePng(graph::PagePictureFromCells(cells, channel), path, error);
}

bool WriteResponsePlot(const CellValues& cells, ChannelId channel, const std::string& title,
                       const MeasuredPlot* measured, const std::string& path, std::string& error) {
    StartQt();
    // The format the name's extension names, checked before anything is
    // drawn or written: a chart is never saved in a format its name denies.
    const QByteArray format = Extension(path);
    const QList<QByteArray> formats = PlotFormats();
    if (!formats.contains(format)) {
        error = "cannot write " + path + ": a chart is written as ." + formats.join(", .").toStdString() +
                ", as the name's extension says";
        return false;
    }
    std::optional<graph::MeasurementCurves> curves;
    if (measured != nullptr) {
        curves = graph::MeasurementCurves{measured->curves.measuredDb, measured->curves.targetDb,
                                          measured->prediction.predictedDb,
                                          QString::fromStdString(measured->errorLine)};
    }
    const graph::PlotContent content =
        graph::ChannelPlotContent(cells, channel, QString::fromStdString(title), curves ? &*curves : nullptr);
    if (format == "svg") return Written(graph::WriteBytesFile(SvgDocument(content, content.title), path), path, error);
    return Written(graph::WriteImageFile(graph::DrawResponsePlot(content), path, format.constData()), path, error);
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
