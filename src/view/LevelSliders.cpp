/*
 * Builds the three level rows of the main view, each a label, a slider and a read-only edit, for
 * the input, treble and bass channels. Slider moves go through applyPosition, which writes the
 * store cell and refreshes all three edits; setFromCell copies a cell's value back onto its
 * slider. Every slider change is wrapped in an edit-history gesture keyed by the slider, so one
 * drag makes one undo step. PlaceRow lays out a row from its dialog-unit rectangles, widening any
 * control whose text would not fit.
 */
#include "view/LevelSliders.h"
#include "view/LevelWords.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

#include <algorithm>

#include "view/DialogUnits.h"
#include "view/LevelFormat.h"
#include "widgets/EditHistory.h"
#include "widgets/EditText.h"

namespace velotune {

LevelSliders::LevelSliders(ParameterStore& store, EditHistory& history, QWidget* parent)
    : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("levelSliders"));
    // The levels start at factory Mode 1's, until the first reload.
    const CellValues factory = FactoryMode(0);
    for (const ChannelLayout& layout : kChannelLayouts) {
        // Levels are indexed by their channel's enum value and each records the cell it edits; the
        // slider and edit pointers are filled in as the rows are built below.
        levels_[static_cast<int>(layout.channel)] = {nullptr, nullptr, factory[layout.levelCell],
                                                     layout.levelCell};
    }

    struct Row {
        ChannelId channel;
        const char* label;
        QRect labelRect;
        QRect sliderRect;
        QRect editRect;
        const char* name;
    };
    const Row rows[] = {
        {ChannelId::Input, "Input Vol(dB)", DialogRect(103, 12, 44, 13), DialogRect(153, 13, 100, 15),
         DialogRect(259, 14, 20, 14), "input"},
        {ChannelId::TrebleOutput, "Treble Vol(dB)", DialogRect(288, 15, 50, 13), DialogRect(341, 13, 100, 15),
         DialogRect(439, 14, 20, 14), "treble"},
        {ChannelId::BassOutput, "Bass Vol(dB)", DialogRect(466, 15, 47, 11), DialogRect(512, 12, 100, 15),
         DialogRect(619, 14, 20, 14), "bass"},
    };
    for (const Row& r : rows) {
        auto* label = new QLabel(QString::fromLatin1(r.label), this);
        label->setObjectName(QLatin1String(r.name) + QStringLiteral("LevelLabel"));
        row_.emplace_back(label, r.labelRect);

        auto* slider = new QSlider(Qt::Horizontal, this);
        slider->setObjectName(QLatin1String(r.name) + QStringLiteral("LevelSlider"));
        slider->setRange(kLevelSliderMin, kLevelSliderMax);
        slider->setTickPosition(QSlider::NoTicks);
        slider->setSingleStep(1);
        // A page step is a fifth of the range.
        slider->setPageStep((kLevelSliderMax - kLevelSliderMin) / 5);
        row_.emplace_back(slider, r.sliderRect);

        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(r.name) + QStringLiteral("LevelEdit"));
        edit->setReadOnly(true);
        // The edit only displays the level and takes neither typed input nor focus.
        edit->setFocusPolicy(Qt::NoFocus);
        row_.emplace_back(edit, r.editRect);
        NameLevelControls(r.channel, slider, edit);

        Level& level = levels_[static_cast<int>(r.channel)];
        level.slider = slider;
        level.edit = edit;
        const ChannelId channel = r.channel;
        const QString step =
            QString::fromLatin1(r.label).section(QLatin1Char(' '), 0, 0) + QStringLiteral(" Level");
        EditHistory* steps = &history;
        // A press on the thumb runs the handler as the pages' sliders do: a
        // level off the slider's grid (an import's Preamp) takes the slider's.
        connect(slider, &QSlider::sliderPressed, this, [this, channel, steps, slider, step] {
            // The explicit begin opens the drag's gesture and the scoped EditStep nests inside it.
            // When the scope ends, the depth falls back to one, so the gesture stays open until
            // sliderReleased ends it and every valueChanged write of the drag joins it.
            steps->begin(slider, step);
            EditStep gesture(steps, slider, step);
            applyPosition(channel, slider->value());
        });
        connect(slider, &QSlider::sliderReleased, this, [steps, slider] { steps->end(slider); });
        // Outside a drag, each change opens and closes a gesture of its own; during a drag, the
        // change joins the gesture opened on press.
        connect(slider, &QSlider::valueChanged, this, [this, channel, steps, slider, step](int position) {
            EditStep gesture(steps, slider, step);
            applyPosition(channel, position);
        });
    }
    showLevels();
}

void LevelSliders::applyPosition(ChannelId channel, int position) {
    Level& level = levels_[static_cast<int>(channel)];
    // The level is taken from the position, so the stored value always lies on the slider's
    // half-decibel grid, whatever the cell held before.
    level.value = LevelOfPosition(position);
    store_.editCell(level.cell, level.value);
    showLevels();
}

void LevelSliders::showLevels() {
    for (const Level& level : levels_)
        ShowFromStart(level.edit, QString::fromStdString(FormatLevel(level.value)));
}

void LevelSliders::setFromCell(ChannelId channel) {
    Level& level = levels_[static_cast<int>(channel)];
    {
        // The write-back below runs whether the position changed or not.
        const QSignalBlocker quiet(level.slider);
        // With signals blocked, setting the position does not run the valueChanged handler, so a
        // reload does not open an undo gesture.
        level.slider->setValue(PositionOfLevel(store_.working.cell(level.cell)));
    }
    // The write-back snaps the cell onto the slider's grid: a stored -9.7 becomes position -19,
    // which is -9.5.
    applyPosition(channel, level.slider->value());
}

void LevelSliders::setFromCells() {
    setFromCell(ChannelId::Input);
    setFromCell(ChannelId::TrebleOutput);
    setFromCell(ChannelId::BassOutput);
}

void LevelSliders::setEditable(bool editable) {
    // Only the sliders are switched on or off, since the edits are read-only in any case.
    for (const Level& level : levels_) level.slider->setEnabled(editable);
}

// Lays out the widgets left to right. Each widget takes at least its rectangle's width, and labels
// and edits widen to fit their text, with the edit sized for "-79.5". Each widget starts at its
// rectangle's x or 6 pixels past the previous widget's end, whichever is further right.
void PlaceRow(const std::vector<std::pair<QWidget*, QRect>>& row, const QFontMetrics& metrics) {
    int cursor = 0;
    for (const auto& [widget, rect] : row) {
        int width = rect.width();
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            width = std::max(width, metrics.horizontalAdvance(label->text()) + 4);
        } else if (qobject_cast<QLineEdit*>(widget)) {
            width = std::max(width, metrics.horizontalAdvance(QStringLiteral("-79.5")) + 12);
        } else if (qobject_cast<QRadioButton*>(widget)) {
            width = std::max(width, widget->sizeHint().width());
        }
        // Height grows to the widget's size hint, and the widget is centred on its rectangle's
        // middle line, so rows stay aligned with larger fonts.
        const int height = std::max(rect.height(), widget->sizeHint().height());
        // For example, a label placed at x 150 with width 10 moves the cursor to 166, so a next
        // widget set at 155 moves to 166.
        const int x = std::max(rect.x(), cursor);
        widget->setGeometry(x, rect.center().y() - height / 2, width, height);
        cursor = x + width + 6;
    }
}

}  // namespace velotune
