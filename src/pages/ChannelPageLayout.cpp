/*
 * Places every control of the shared page at fixed pixel positions: ten band strips 70 pixels
 * apart, their captions, and the limiter group with one row every 27 pixels. The page's own
 * controls are placed next. Then the slider ranges are set, and the positions are taken from the
 * working record, not from the members, with signals blocked.
 */
#include "pages/ChannelPage.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "pages/BandGain.h"
#include "widgets/SpinButtons.h"

namespace velotune {

namespace {

// Left edge of band k's strip (0-based) and the x of its number.
constexpr int BandX(int band) { return 70 + 70 * band; }
// Each band's number has its own x, listed per band instead of derived from BandX.
constexpr std::array<int, kBandCount> kBandNumberX{60, 135, 200, 270, 340, 415, 485, 555, 625, 695};
constexpr std::array<int, kLimiterRows> kLimiterCaptionWidth{100, 72, 72, 72};

}  // namespace

void ChannelPage::layoutStep() {
    for (int k = 0; k < kBandCount; ++k) {
        // Band 3 gives x0 = 280: the gain edit spans 280..328, its spin 328..343, and the slider
        // sits at 310.
        const int x0 = BandX(k);
        BandStrip& b = bands_[k];
        b.gainEdit->setGeometry(x0, 10, 48, 24);
        b.gainSpin->setGeometry(x0 + 48, 10, 15, 24);
        b.gainSlider->setGeometry(x0 + 30, 35, 20, 130);
        b.frequencyEdit->setGeometry(x0, 170, 48, 24);
        b.frequencySpin->setGeometry(x0 + 48, 170, 15, 24);
        b.qEdit->setGeometry(x0, 195, 48, 24);
        b.qSpin->setGeometry(x0 + 48, 195, 15, 24);
        b.top->setGeometry(x0, 42, 16, 16);
        b.bottom->setGeometry(x0, 145, 24, 16);
        b.number->setGeometry(kBandNumberX[k], 80, 24, 24);
    }
    stripCaptions_[0]->setGeometry(18, 14, 50, 24);
    stripCaptions_[1]->setGeometry(18, 175, 50, 24);
    stripCaptions_[2]->setGeometry(18, 200, 50, 24);

    limiterGroup_->setGeometry(780, 5, 335, 130);
    for (int row = 0; row < kLimiterRows; ++row) {
        LimiterControls& c = limiterControls_[row];
        // Row 2 gives y = 75, with the caption at 81 and the slider at 78.
        const int y = 21 + 27 * row;
        c.caption->setGeometry(790, y + 6, kLimiterCaptionWidth[row], 24);
        c.slider->setGeometry(890, y + 3, 150, 25);
        c.edit->setGeometry(1050, y, 40, 24);
        c.spin->setGeometry(1090, y, 15, 24);
    }
    resetButton_->setGeometry(table_.resetButton);
    layoutPageControls();

    const ModeRecord& working = store_.working;
    for (int k = 0; k < kBandCount; ++k) {
        // The range is set before the position, so the new position is clamped by the current
        // range.
        bands_[k].gainSlider->setRange(0, kGainPositions);
        setPosition(bands_[k].gainSlider, GainPosition(working.cell(gainCell(k))));
    }
    for (int row = 0; row < kLimiterRows; ++row) {
        const ValueLimits& limits = kLimiterLimits[static_cast<std::size_t>(row)];
        // The limiter slider range is the row's limits truncated to int.
        limiterControls_[row].slider->setRange(static_cast<int>(limits.low), static_cast<int>(limits.high));
        setPosition(limiterControls_[row].slider, TruncatedPosition(working.cell(layout_.limiterCells[row])));
    }
}

}  // namespace velotune
