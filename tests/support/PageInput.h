#pragma once
// A user's hand on a page: mouse and wheel events where the test says, marker
// drags on the response graph, typing into a page's edits.

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>

#include <initializer_list>
#include <vector>

#include "graph/view/ResponseGraph.h"
#include "pages/ChannelPage.h"
#include "pages/PageTable.h"

namespace velotune::test {

// Sends a mouse event straight to `w`, `at` in its own coordinates.
inline void SendMouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Turns the wheel over `at` by `angle` eighths of a degree (120: one notch up).
inline void SendWheel(QWidget* w, QPointF at, int angle) {
    QWheelEvent e(at, w->mapToGlobal(at), {}, QPoint(0, angle), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(w, &e);
}

// Where marker `m` stands in the picture the window shows.
inline QPointF MarkerPoint(ResponseGraph* g, int m) {
    g->renderPicture();
    return g->markerPoints()[static_cast<std::size_t>(m)];
}

// `count` points, each `step` on from the one before, the first one step from `from`.
inline std::vector<QPointF> Steps(QPointF from, QPointF step, int count) {
    std::vector<QPointF> path;
    QPointF at = from;
    for (int i = 0; i < count; ++i) {
        at += step;
        path.push_back(at);
    }
    return path;
}

// Presses the left button at `start`, moves through each point, releases at
// the last. `pauseMs` after every move stands for a hand slower than the events.
inline void Drag(QWidget* w, QPointF start, const std::vector<QPointF>& path, int pauseMs = 0) {
    SendMouse(w, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    QPointF last = start;
    for (QPointF p : path) {
        SendMouse(w, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
        if (pauseMs > 0) QTest::qWait(pauseMs);
        last = p;
    }
    SendMouse(w, QEvent::MouseButtonRelease, last, Qt::LeftButton, Qt::NoButton);
}

// Presses on marker `m` of the page's graph, moves to each point, releases.
inline void DragMarker(ChannelPage* page, int m, std::initializer_list<QPointF> path) {
    ResponseGraph* g = page->graph();
    Drag(g, MarkerPoint(g, m), std::vector<QPointF>(path));
}

template <class T>
T* Control(ChannelPage* page, const QString& name) {
    auto* w = qobject_cast<T*>(page->control(name));
    if (w == nullptr) qWarning("no control %s of the expected kind on %s", qPrintable(name), qPrintable(page->objectName()));
    return w;
}

inline QString Text(ChannelPage* page, const QString& name) { return Control<QLineEdit>(page, name)->text(); }

// A band strip's control: "band3GainEdit" for BandControl(3, "GainEdit").
inline QString BandControl(int band, const char* what) {
    return QStringLiteral("band%1%2").arg(band).arg(QLatin1String(what));
}

// A limiter row's control: "limiterAttackSpin" for the Attack row's "Spin".
inline QString LimiterControl(const LimiterRowTable& row, const char* what) {
    return QStringLiteral("limiter") + QLatin1String(row.name) + QLatin1String(what);
}

// Types `text` into the edit as a user would (replacing what it shows).
inline void Type(QLineEdit* edit, const QString& text) {
    edit->setFocus(Qt::MouseFocusReason);
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

inline void Enter(QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }

// The middle of a slider's thumb where it stands now, in the slider's own
// coordinates (the style's own answer, as the slider asks it).
inline QPoint ThumbCenter(const QSlider* slider) {
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = slider->orientation();
    if (opt.orientation == Qt::Horizontal) opt.state |= QStyle::State_Horizontal;
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = slider->sliderPosition();
    opt.sliderValue = slider->value();
    opt.singleStep = slider->singleStep();
    opt.pageStep = slider->pageStep();
    opt.tickPosition = slider->tickPosition();
    opt.tickInterval = slider->tickInterval();
    opt.upsideDown = opt.orientation == Qt::Horizontal
                         ? slider->invertedAppearance() != (slider->layoutDirection() == Qt::RightToLeft)
                         : !slider->invertedAppearance();
    opt.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    return slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider).center();
}

}  // namespace velotune::test
