/*
 * Draws the graph's fixed background into an image and keeps it. The picture is a white page with
 * a grey band across its top 247 rows, then a black field holding the 3 dB grid, the frequency
 * lines, a grey frame and white labels. DrawBackground sizes the image in device pixels and sets
 * its ratio, so DrawField, DrawGrid and DrawLabels all work in logical pixels. They paint in that
 * order, so each layer lies over the one before it. GraphBackground keeps the picture at ratio 1
 * for the life of the process and one picture at another ratio, which it redraws whenever a
 * different ratio is asked for.
 */
#include "graph/view/GraphBackground.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <array>
#include <cmath>

#include "graph/math/ResponseMath.h"
#include "graph/view/GraphGeometry.h"

namespace velotune::graph {
namespace {

const QColor kPageGrey(240, 240, 240);
const QColor kFrameGrey(200, 200, 200);
const QColor kGridGrey(90, 90, 90);

// The frame's rows lie one pixel outside the +12 and -24 dB rows so that a
// curve drawn on those rows stays visible inside it.
constexpr int kFrameLeft = 38;
// One column right of kRight (1221), so a curve in the field's last column also stays inside the
// frame.
constexpr int kFrameRight = 1222;
constexpr int kFrameTop = 256;
constexpr int kFrameBottom = 538;

struct FrequencyLine {
    int column;
    const char* label;  // nullptr: a line without a label
};

// The first entry is the frame's left edge. The count in the type must match the entries: any
// element left out would be zero-filled and draw an unlabelled line at column 0.
constexpr std::array<FrequencyLine, 29> kFrequencyLines{{
    {38, nullptr},  {133, "20Hz"},   {196, nullptr},  {238, nullptr},  {272, "50Hz"},   {297, nullptr},
    {320, nullptr}, {340, nullptr},  {357, nullptr},  {373, "100Hz"},  {475, "200Hz"},  {534, nullptr},
    {577, nullptr}, {608, "500Hz"},  {636, nullptr},  {659, nullptr},  {678, nullptr},  {695, nullptr},
    {709, "1kHz"},  {811, "2kHz"},   {870, nullptr},  {912, nullptr},  {946, "5kHz"},   {975, nullptr},
    {997, nullptr}, {1013, nullptr}, {1034, nullptr}, {1048, "10kHz"}, {1150, "20kHz"},
}};

// Frequency labels stand in rows 528 to 535: their baseline is row 535.
constexpr int kFrequencyLabelBaseline = 536;

// At 11 pixels and without antialiasing the labels come out hard-edged on the black field.
QFont LabelFont() {
    QFont font;
    font.setPixelSize(11);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// +12 and -24 take the frame's own rows rather than YOfDb, so the labels for those levels centre
// on the frame lines; every other level goes through YOfDb.
int GridRow(int level) {
    if (level == 12) return kFrameTop;
    if (level == -24) return kFrameBottom;
    return YOfDb(static_cast<double>(level));
}

// The black fill spans columns 0 to 1231 and rows 247 to 544, so the last two columns (1232 and
// 1233) and row 545 keep the white.
void DrawField(QPainter& p) {
    p.fillRect(0, 0, kPictureWidth, kPictureHeight, Qt::white);
    p.fillRect(0, 0, kPictureWidth, 247, kPageGrey);
    p.fillRect(0, 247, 1232, 298, Qt::black);
}

void DrawGrid(QPainter& p) {
    p.setPen(kGridGrey);
    // Eleven lines from +9 to -21 dB; +12 and -24 are left to the frame drawn after them.
    for (int level = 9; level >= -21; level -= 3) {
        p.drawLine(kFrameLeft, GridRow(level), kFrameRight, GridRow(level));
    }
    for (const FrequencyLine& line : kFrequencyLines) {
        p.drawLine(line.column, kFrameTop, line.column, kFrameBottom);
    }
    // Drawn after the grid, so the frame's colour wins where it meets the grid lines. With a
    // one-pixel pen it covers columns 38 to 1222 and rows 256 to 538.
    p.setPen(kFrameGrey);
    p.drawRect(kFrameLeft, kFrameTop, kFrameRight - kFrameLeft, kFrameBottom - kFrameTop);
}

void DrawLabels(QPainter& p) {
    p.setPen(Qt::white);
    p.setFont(LabelFont());
    const QFontMetrics metrics(p.font());
    // Seven labels from +12 to -24 dB. Only positive levels get a "+", so 0 reads "0dB" and
    // negative levels keep QString::number's minus.
    for (int level = 12; level >= -24; level -= 6) {
        const QString text =
            (level > 0 ? QStringLiteral("+") : QString()) + QString::number(level) + QStringLiteral("dB");
        // A 35-pixel box, right-aligned, ends just left of the frame column 38 and is centred on
        // the level's row.
        const QRect box(0, GridRow(level) - metrics.height() / 2, 35, metrics.height());
        p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, text);
    }
    for (const FrequencyLine& line : kFrequencyLines) {
        if (line.label == nullptr) continue;
        const QString text = QString::fromLatin1(line.label);
        // Centred on its line by half the text's advance.
        p.drawText(line.column - metrics.horizontalAdvance(text) / 2, kFrequencyLabelBaseline, text);
    }
}

// For example, a ratio of 1.5 gives 1851 by 819 device pixels (1234 × 1.5 and 546 × 1.5).
QImage DrawBackground(qreal devicePixelRatio) {
    QImage picture(static_cast<int>(std::lround(kPictureWidth * devicePixelRatio)),
                   static_cast<int>(std::lround(kPictureHeight * devicePixelRatio)), QImage::Format_RGB32);
    // The painter then works in the picture's logical pixels.
    picture.setDevicePixelRatio(devicePixelRatio);
    QPainter p(&picture);
    DrawField(p);
    DrawGrid(p);
    DrawLabels(p);
    return picture;
}

}  // namespace

// The first call draws the ratio-1 picture. It is never redrawn, so a reference to it stays valid.
const QImage& GraphBackground(qreal devicePixelRatio) {
    static const QImage standard = DrawBackground(1.0);
    if (devicePixelRatio == 1.0) return standard;
    // A window lives on one screen at a time: the last other ratio is kept.
    static QImage dense;
    // The ratio is compared exactly. A reference returned for an earlier ratio then shows the
    // redrawn picture, because dense is reassigned in place.
    if (dense.isNull() || dense.devicePixelRatio() != devicePixelRatio)
        dense = DrawBackground(devicePixelRatio);
    return dense;
}

}  // namespace velotune::graph
