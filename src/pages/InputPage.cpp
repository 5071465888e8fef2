/*
 * The Input channel page adds a delay control (slider, edit and arrows), a distance display
 * derived from the delay, and a location list to the common band and limiter controls. delay_ is
 * the working delay. Every delay handler writes it into the kInputDelay cell and refreshes the
 * distance and whichever other controls did not cause the change. The two append hooks bind the
 * distance display and the delay edit to their members among the page's fields. reloadPageValues
 * and layoutPageControls push the stored cells back into the controls.
 */
#include "pages/InputPage.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include <cmath>

#include "model/ValueFormat.h"
#include "widgets/SpinButtons.h"

namespace velotune {

namespace {
// One position per 0.1 ms.
constexpr auto kDelayPositions = static_cast<int>((kDelayLimits.high - kDelayLimits.low) * 10.0f);
}  // namespace

InputPage::InputPage(ParameterStore& store, UserPrompts& prompts, QWidget* parent)
    : ChannelPage(PageTableOf(ChannelId::Input), store, prompts, parent) {
    group_ = makeGroup(QStringLiteral("Delay"), QStringLiteral("delayGroup"));
    delayCaption_ = makeLabel(QStringLiteral("Delay(ms)"), QStringLiteral("delayCaption"));
    delaySlider_ = makeSlider(Qt::Horizontal, QStringLiteral("delaySlider"));
    delaySlider_->setRange(0, kDelayPositions);
    delayEdit_ = makeEdit(QStringLiteral("delayEdit"));
    delaySpin_ = makeSpin(QStringLiteral("delaySpin"));
    distanceCaption_ = makeLabel(QStringLiteral("S(m):"), QStringLiteral("distanceCaption"));
    distanceDisplay_ = makeLabel(QStringLiteral("0.0"), QStringLiteral("distanceDisplay"));
    locationCaption_ = makeLabel(QStringLiteral("Location:"), QStringLiteral("locationCaption"));
    locationList_ = new QComboBox(this);
    locationList_->setObjectName(QStringLiteral("locationList"));

    const QString delay = QStringLiteral("Delay");
    connectSlider(delaySlider_, delay, [this](int p) { onDelaySlider(p); });
    connect(delaySpin_, &SpinButtons::stepped, this,
            [this, delay](int d) { asStep(delaySpin_, delay, [&] { onDelaySpin(d); }); });
    addCommit(delayEdit_, delay, [this] { commitDelay(); });
    connect(locationList_, &QComboBox::activated, this, [this](int item) {
        asStep(locationList_, QStringLiteral("Location"), [&] { onLocationChosen(item); });
    });

    // Runs last, once every page-specific control exists.
    finishConstruction();
}

void InputPage::fillLists() {
    locationList_->clear();
    locationList_->addItems({QStringLiteral("Normal"), QStringLiteral("Monitor")});
    locationList_->setCurrentIndex(0);
}

void InputPage::appendFieldsAfterGains(std::vector<BoundField>& fields) {
    // The distance display is bound to distance_ among the fields after the gains, and the delay
    // edit to delay_ after the limiter.
    fields.push_back({distanceDisplay_, &distance_, false});
}

void InputPage::appendFieldsAfterLimiter(std::vector<BoundField>& fields) {
    fields.push_back({delayEdit_, &delay_, false});
}

void InputPage::showDistance() {
    // Sound travels 340 m/s: 0.34 m per millisecond of delay.
    distance_ = delay_ * 340.0f / 1000.0f;
    TrimDecimals(distance_, FormatKind::Tenths);
    distanceDisplay_->setText(QString::fromStdString(FormatValue(distance_, FormatKind::Tenths)));
}

void InputPage::storeDelay() {
    editCell(cell::kInputDelay, delay_);
    // The slider position is ten times the delay, truncated: 12.5 ms gives 125.
    setPosition(delaySlider_, TruncatedPosition(delay_ * 10.0f));
    showDistance();
    showValue(delayEdit_, delay_, FormatKind::Tenths);
}

void InputPage::onDelaySlider(int position) {
    readControls();
    // The slider's range bounds the position, so no clamp follows. The slider itself is left where
    // the user put it.
    delay_ = static_cast<float>(position * 0.1);
    showDistance();
    editCell(cell::kInputDelay, delay_);
    showValue(delayEdit_, delay_, FormatKind::Tenths);
}

void InputPage::onDelaySpin(int delta) {
    readControls();
    // Each click moves a tenth of a millisecond, and the result is clamped and trimmed before it
    // is stored.
    StepTenth(delay_, delta > 0);
    ClampValue(delay_, kDelayLimits.low, kDelayLimits.high);
    TrimDecimals(delay_, FormatKind::Tenths);
    storeDelay();
}

void InputPage::commitDelay() {
    readControls();
    // A typed delay reaches delay_ through the field bound to the edit; it is clamped here, so an
    // out-of-range entry is stored at the nearest limit.
    ClampValue(delay_, kDelayLimits.low, kDelayLimits.high);
    TrimDecimals(delay_, FormatKind::Tenths);
    storeDelay();
}

void InputPage::onLocationChosen(int index) {
    readControls();
    // The cell holds the list index: 0 is Normal, 1 is Monitor.
    editCell(cell::kInputLocation, static_cast<float>(index));
}

void InputPage::reloadPageValues() {
    // clampCell's result, the delay limited to its range, becomes the working delay.
    delay_ = clampCell(cell::kInputDelay, kDelayLimits.low, kDelayLimits.high);
    showDistance();
    showValue(delayEdit_, delay_, FormatKind::Tenths);
    // The location is not clamped: a value outside the list selects nothing.
    const float item = std::trunc(store().working.cell(cell::kInputLocation));
    // The stored value is truncated first: 1.7 selects Monitor, while 2 or -1 selects nothing.
    const bool listed = item >= 0.0f && item < static_cast<float>(locationList_->count());
    locationList_->setCurrentIndex(listed ? static_cast<int>(item) : -1);
}

void InputPage::layoutPageControls() {
    group_->setGeometry(780, 140, 330, 58);
    delayCaption_->setGeometry(790, 165, 60, 24);
    delaySlider_->setGeometry(860, 165, 170, 24);
    delayEdit_->setGeometry(1040, 165, 40, 24);
    delaySpin_->setGeometry(1080, 165, 15, 24);
    distanceCaption_->setGeometry(930, 150, 32, 16);
    distanceDisplay_->setGeometry(960, 150, 32, 16);
    locationCaption_->setGeometry(810, 203, 56, 24);
    locationList_->setGeometry(870, 200, 72, 24);
    delaySlider_->setRange(0, kDelayPositions);
    // The slider is positioned from the stored cell, not from delay_.
    setPosition(delaySlider_, TruncatedPosition(store().working.cell(cell::kInputDelay) * 10.0f));
}

}  // namespace velotune
