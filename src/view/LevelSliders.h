#pragma once
// The three level sliders at the top of the main view (Input, Treble and Bass
// Vol(dB)), each with its caption and a read-only edit showing the level.
// A slider position is half a decibel; moving a slider writes the level cell
// of its channel, and a drag from press to release is one undo step.
//
// The widget spans the top of the view from its left edge, so that its
// controls' places are the view's; the view lays out the row (PlaceRow),
// the "Connection" indicator first.
//
// Thread contract: window thread only.

#include <QWidget>

#include <array>
#include <utility>
#include <vector>

#include "model/ParameterStore.h"

class QLineEdit;
class QSlider;

namespace velotune {

class EditHistory;

class LevelSliders : public QWidget {
    Q_OBJECT
public:
    LevelSliders(ParameterStore& store, EditHistory& history, QWidget* parent);

    QSlider* slider(ChannelId channel) const { return levels_[static_cast<int>(channel)].slider; }
    QLineEdit* edit(ChannelId channel) const { return levels_[static_cast<int>(channel)].edit; }

    // The slider from the channel's level cell, then the position x 0.5 back
    // into the cell and the edit, even when the position did not change.
    void setFromCell(ChannelId channel);
    // All three, Input first.
    void setFromCells();
    // The sliders take the user's hand or not (the edits are displays).
    void setEditable(bool editable);

    // The controls left to right, each with its place on the form.
    const std::vector<std::pair<QWidget*, QRect>>& row() const { return row_; }

private:
    struct Level {
        QSlider* slider = nullptr;
        QLineEdit* edit = nullptr;
        float value = 0;  // the level as the edit shows it
        int cell = 0;
    };

    // Slider position -> level, working cell and all three edits.
    void applyPosition(ChannelId channel, int position);
    void showLevels();

    ParameterStore& store_;
    std::array<Level, kChannelCount> levels_{};
    std::vector<std::pair<QWidget*, QRect>> row_;
};

// Places a row of controls at their places on the form. The places were
// measured for a narrow dialog font; with the desktop's font a caption may
// need more room. Each control keeps its place when it fits and moves right
// just as far as its neighbour needs.
void PlaceRow(const std::vector<std::pair<QWidget*, QRect>>& row, const QFontMetrics& metrics);

}  // namespace velotune
