#pragma once
// A push button that, once made owner-drawn, paints itself as one flat block
// of colour with its caption centred on a single line, and a one-pixel frame
// in the inverse colour while it is held down. The output pages use it for
// their "Mute" and "180" buttons and set the colour to show the state; the
// button keeps no on/off state of its own.
//
// Until setOwnerDrawn(true) it is an ordinary push button of the style.
//
// Thread contract: window thread only.

#include <QPushButton>

namespace velotune {

class ColourButton : public QPushButton {
    Q_OBJECT
public:
    // Captions longer than this are cut for drawing.
    static constexpr int kMaxCaption = 512;

    explicit ColourButton(const QString& caption, QWidget* parent = nullptr);

    void setPressedColor(QColor color);
    void setNormalColor(QColor color);
    QColor normalColor() const { return normal_; }

    void setOwnerDrawn(bool on);
    bool ownerDrawn() const { return ownerDrawn_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QColor pressed_{Qt::black};
    QColor normal_{Qt::black};
    bool ownerDrawn_ = false;
};

// Each of red, green and blue replaced by 255 minus its value.
QColor InverseColor(QColor c);

}  // namespace velotune
