/*
 * The setters store a colour or the owner-drawn flag and repaint at once. paintEvent leaves
 * drawing to the style until owner-drawn; after that it fills the whole rect with the pressed or
 * normal colour and draws the caption in the palette's button text colour.
 */
#include "widgets/ColourButton.h"

#include <QPainter>

namespace velotune {

// For example (255, 0, 100) becomes (0, 255, 155); the alpha is not carried over, so the result is
// opaque.
QColor InverseColor(QColor c) { return QColor(255 - c.red(), 255 - c.green(), 255 - c.blue()); }

ColourButton::ColourButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}

void ColourButton::setPressedColor(QColor color) {
    pressed_ = color;
    update();
}

void ColourButton::setNormalColor(QColor color) {
    normal_ = color;
    update();
}

void ColourButton::setOwnerDrawn(bool on) {
    ownerDrawn_ = on;
    update();
}

void ColourButton::paintEvent(QPaintEvent* e) {
    if (!ownerDrawn_) {
        QPushButton::paintEvent(e);
        return;
    }
    QPainter painter(this);
    const QRect r = rect();
    const bool down = isDown();
    painter.fillRect(r, down ? pressed_ : normal_);
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(r, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextExpandTabs, text().left(kMaxCaption));
    if (down) {
        // The frame lies on the outermost pixels of the button.
        painter.setPen(InverseColor(normal_));
        painter.setBrush(Qt::NoBrush);
        // A one-pixel pen draws a rect one pixel wider and taller than the rect it is given; for a
        // 20 by 10 button the adjusted rect puts the frame on x 0 to 19 and y 0 to 9.
        painter.drawRect(r.adjusted(0, 0, -1, -1));
    }
}

}  // namespace velotune
