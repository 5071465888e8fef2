#pragma once
// An up/down arrow pair with no buddy and no value of its own: a source of
// steps. A press on the upper half steps up (+1), on the lower half down (-1),
// repeating while held; the mouse wheel steps too. Handlers use only the sign.
//
// Thread contract: window thread only.

#include <QTimer>
#include <QWidget>

namespace velotune {

class SpinButtons : public QWidget {
    Q_OBJECT
public:
    explicit SpinButtons(QWidget* parent = nullptr);

    // Same as a press and release on one half, for the keyboard-less spin.
    void click(int delta) { emit stepped(delta); }

signals:
    void stepped(int delta);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void changeEvent(QEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void repeat();
    void stopRepeat();

    int heldDelta_ = 0;  // +1 or -1 while a half is held down
    int wheelAngle_ = 0;
    QTimer repeat_;
};

}  // namespace velotune
