/*
 * Turns mouse presses, a held button and the wheel into stepped(+1 or -1) signals. A press steps
 * at once and starts the repeat timer at 400 ms; each timeout sets the interval to 60 ms and steps
 * again. Release, hiding, disabling, a modal widget or a button no longer held ends the repeat
 * through stopRepeat, which also repaints both halves raised. The wheel adds up its angle, and
 * each full notch of 120 makes one step.
 */
#include "widgets/SpinButtons.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QWheelEvent>

namespace velotune {

namespace {
constexpr int kFirstRepeatMs = 400;
constexpr int kRepeatMs = 60;
constexpr int kWheelNotch = 120;
}  // namespace

SpinButtons::SpinButtons(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    repeat_.setSingleShot(false);
    connect(&repeat_, &QTimer::timeout, this, &SpinButtons::repeat);
}

void SpinButtons::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyle* s = style();
    const int half = height() / 2;
    // The lower half takes the odd pixel: a height of 21 gives halves of 10 and 11.
    const QRect halves[] = {QRect(0, 0, width(), half), QRect(0, half, width(), height() - half)};
    for (int i = 0; i < 2; ++i) {
        QStyleOptionButton button;
        button.initFrom(this);
        button.rect = halves[i];
        // A half is drawn sunken while heldDelta_ matches it: +1 for the upper half, -1 for the
        // lower.
        const bool down = heldDelta_ == (i == 0 ? 1 : -1);
        button.state |= down ? QStyle::State_Sunken : QStyle::State_Raised;
        s->drawPrimitive(QStyle::PE_PanelButtonBevel, &button, &painter, this);
        QStyleOption arrow;
        arrow.initFrom(this);
        // The arrow is inset 3 pixels at each side and 2 at top and bottom, so it sits inside the
        // bevel.
        arrow.rect = halves[i].adjusted(3, 2, -3, -2);
        s->drawPrimitive(i == 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown, &arrow,
                         &painter, this);
    }
}

void SpinButtons::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    // A press exactly on the midline counts as the lower half.
    heldDelta_ = e->position().y() < height() / 2 ? 1 : -1;
    update();
    emit stepped(heldDelta_);
    repeat_.start(kFirstRepeatMs);
}

void SpinButtons::repeat() {
    // A message box that came up meanwhile has taken the mouse: the press is
    // over, even though no release may reach us.
    const bool held = (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0;
    if (heldDelta_ == 0 || !held || QApplication::activeModalWidget() != nullptr) return stopRepeat();
    // After the first 400 ms wait the timer repeats every 60 ms until stopRepeat.
    repeat_.setInterval(kRepeatMs);
    emit stepped(heldDelta_);
}

void SpinButtons::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
    // A release of another button goes to the base class and leaves the repeat running.
    stopRepeat();
}

void SpinButtons::stopRepeat() {
    repeat_.stop();
    heldDelta_ = 0;
    update();
}

void SpinButtons::wheelEvent(QWheelEvent* e) {
    // The remainder carries over between events, so four deltas of 30 make one step, and one delta
    // of 240 makes two.
    wheelAngle_ += e->angleDelta().y();
    while (wheelAngle_ >= kWheelNotch) {
        wheelAngle_ -= kWheelNotch;
        emit stepped(1);
    }
    while (wheelAngle_ <= -kWheelNotch) {
        wheelAngle_ += kWheelNotch;
        emit stepped(-1);
    }
    // The event is accepted even when it is under a notch, so the wheel never passes on to the
    // parent.
    e->accept();
}

void SpinButtons::hideEvent(QHideEvent* e) {
    stopRepeat();
    QWidget::hideEvent(e);
}

void SpinButtons::changeEvent(QEvent* e) {
    // A disabled or hidden spin must not keep stepping.
    if (e->type() == QEvent::EnabledChange && !isEnabled()) stopRepeat();
    QWidget::changeEvent(e);
}

}  // namespace velotune
