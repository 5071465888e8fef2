/*
 * Paints the application icon at any pixel size by scaling one 64-unit drawing: a gradient rounded
 * square, three fader slots with coloured knobs, and a white curve across them. AppIcon gathers
 * renderings at seven sizes into one QIcon.
 */
#include "app/AppIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace velotune {

QPixmap PaintAppIcon(int size) {
    QPixmap pixmap(size, size);
    // The transparent fill leaves the corners outside the rounded square clear.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 64 x 64 grid, the same as the SVG.
    p.scale(size / 64.0, size / 64.0);

    QLinearGradient body(0, 0, 0, 64);
    body.setColorAt(0, QColor(0x2b, 0x3a, 0x55));
    body.setColorAt(1, QColor(0x14, 0x1c, 0x2b));
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

    // Three fader slots with their knobs: input, treble, bass.
    const qreal faderX[] = {18, 32, 46};
    // The y of each knob's centre; each knob is drawn 7 units tall around it.
    const qreal knobs[] = {38, 24, 44};
    const QColor knobColours[] = {QColor(0xf2, 0xb1, 0x34), QColor(0x4f, 0xc3, 0xf7),
                                  QColor(0x81, 0xe6, 0x8a)};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(QColor(0x0b, 0x10, 0x19));
        // Each slot is 4 units wide, centred on its x, and runs from y 12 to 52.
        p.drawRoundedRect(QRectF(faderX[i] - 2, 12, 4, 40), 2, 2);
        p.setBrush(knobColours[i]);
        p.drawRoundedRect(QRectF(faderX[i] - 7, knobs[i] - 3.5, 14, 7), 2, 2);
    }

    // A response curve sweeping across the faders.
    QPainterPath curve;
    curve.moveTo(6, 44);
    curve.cubicTo(18, 44, 22, 20, 32, 22);
    curve.cubicTo(42, 24, 46, 36, 58, 18);
    // No brush, so the path is stroked only and not filled; the 3-unit pen scales with the
    // painter.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 220), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(curve);
    return pixmap;
}

QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(PaintAppIcon(size));
    return icon;
}

}  // namespace velotune
