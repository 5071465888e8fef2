/*
 * Creates the page's controls, each with an object name so that control() can find it, and
 * converts values into the edits' text and the sliders' positions. The bound-field list pairs each
 * edit or label with the float member it shows. It is built once, on first use, in a fixed order:
 * band gains, the page's own fields, frequencies, Qs, limiter rows, then the page's later fields.
 * readControls walks that order and stops at the first text it refuses; writeControls rewrites
 * every control from its member.
 */
#include "pages/ChannelPage.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include <bit>
#include <cmath>
#include <optional>
#include <utility>

#include "model/TypedValues.h"
#include "model/ValueFormat.h"
#include "pages/BandGain.h"
#include "widgets/EditText.h"
#include "widgets/SpinButtons.h"
#include "widgets/UserPrompts.h"

namespace velotune {

namespace {

const QString kAppTitle = QStringLiteral("Velotune");

// Only line edits and labels carry text here; any other widget gives an empty string.
QString TextOf(const QWidget* control) {
    if (const auto* edit = qobject_cast<const QLineEdit*>(control)) return edit->text();
    if (const auto* label = qobject_cast<const QLabel*>(control)) return label->text();
    return {};
}

// A control that is neither a line edit nor a label is left as it is.
void SetTextOf(QWidget* control, const QString& text) {
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        ShowFromStart(edit, text);
    else if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
}

}  // namespace

QLineEdit* ChannelPage::makeEdit(const QString& name) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    return edit;
}

SpinButtons* ChannelPage::makeSpin(const QString& name) {
    auto* spin = new SpinButtons(this);
    spin->setObjectName(name);
    return spin;
}

QSlider* ChannelPage::makeSlider(Qt::Orientation orientation, const QString& name) {
    auto* slider = new QSlider(orientation, this);
    slider->setObjectName(name);
    slider->setTickPosition(QSlider::NoTicks);
    slider->setSingleStep(1);
    if (orientation == Qt::Vertical) {
        // Position 0 at the top, and the up key and wheel move the thumb up.
        slider->setInvertedAppearance(true);
        slider->setInvertedControls(true);
    }
    return slider;
}

QLabel* ChannelPage::makeLabel(const QString& text, const QString& name) {
    auto* label = new QLabel(text, this);
    label->setObjectName(name);
    return label;
}

QGroupBox* ChannelPage::makeGroup(const QString& title, const QString& name) {
    auto* group = new QGroupBox(title, this);
    group->setObjectName(name);
    // The frame runs through the middle of the title, as on the dialogs the
    // places were measured for; the desktop style puts it below the title,
    // across the captions just under a group's top edge (the Delay group's
    // distance).
    group->setStyleSheet(
        QStringLiteral("QGroupBox { border: 1px solid palette(mid); margin-top: 5px; }"
                       "QGroupBox::title { subcontrol-origin: margin; left: 7px; padding: 0 2px;"
                       " background-color: palette(window); }"));
    return group;
}

QWidget* ChannelPage::control(const QString& name) const {
    // Only the page's direct children are searched, and every make function parents its control to
    // the page itself.
    return findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
}

void ChannelPage::showValue(QLineEdit* edit, float value, FormatKind kind) {
    ShowFromStart(edit, QString::fromStdString(FormatValue(value, kind)));
}

// Truncation is toward zero, so 12.7 gives 12 and -3.9 gives -3. The ±1e9 cut keeps the int cast
// inside int's range: 2e10 gives 1000000000.
int ChannelPage::TruncatedPosition(float value) {
    if (std::isnan(value)) return 0;
    constexpr float kLimit = 1.0e9f;
    if (value > kLimit) return static_cast<int>(kLimit);
    if (value < -kLimit) return -static_cast<int>(kLimit);
    return static_cast<int>(std::trunc(value));
}

void ChannelPage::setPosition(QSlider* slider, int position) {
    // The blocker stops valueChanged for this call, so the handler set up by connectSlider does
    // not run and no undo step is made.
    const QSignalBlocker quiet(slider);
    slider->setValue(position);
}

// The bit patterns are compared, not the values. An unchanged NaN therefore causes no write, and a
// change between 0 and -0 still counts.
float ChannelPage::clampCell(int cell, float low, float high) {
    const float stored = store_.working.cell(cell);
    float value = stored;
    ClampValue(value, low, high);
    if (std::bit_cast<std::uint32_t>(value) != std::bit_cast<std::uint32_t>(stored)) editCell(cell, value);
    return value;
}

void ChannelPage::tell(const QString& text, PromptIcon icon) { prompts_.message(kAppTitle, text, icon); }

// ---- reading and writing the bound edits -----------------------------------------

const std::vector<ChannelPage::BoundField>& ChannelPage::boundFields() {
    // Built on the first call only, which must come after the strips and limiter exist: their
    // control pointers are copied into the list.
    if (!fields_.empty()) return fields_;
    for (int k = 0; k < kBandCount; ++k) fields_.push_back({bands_[k].gainEdit, &values_.bandGain[k], true});
    appendFieldsAfterGains(fields_);
    for (int k = 0; k < kBandCount; ++k)
        fields_.push_back({bands_[k].frequencyEdit, &values_.bandFrequency[k], false});
    for (int k = 0; k < kBandCount; ++k) fields_.push_back({bands_[k].qEdit, &values_.bandQ[k], false});
    for (int row = 0; row < kLimiterRows; ++row)
        fields_.push_back({limiterControls_[row].edit, &limiter_[row], false});
    appendFieldsAfterLimiter(fields_);
    return fields_;
}

// The return value reports whether the read completed. Most editing paths call this and then carry
// on whatever it returns.
bool ChannelPage::readControls() {
    for (const BoundField& field : boundFields()) {
        const std::optional<float> number = ParseNumber(TextOf(field.control).toStdString());
        QString refusal;
        if (!number) {
            refusal = QStringLiteral("Enter a number.");
        } else {
            *field.member = *number;
            // The negated range test also refuses a NaN, which fails both comparisons.
            if (field.gain && table_.validatesGains &&
                !(*number >= kBandGainLimits.low && *number <= kBandGainLimits.high))
                refusal = QStringLiteral("Enter a number between %1 and %2.")
                              .arg(QString::fromStdString(FormatGeneral(kBandGainLimits.low)),
                                   QString::fromStdString(FormatGeneral(kBandGainLimits.high)));
        }
        if (refusal.isEmpty()) continue;
        // The prompt and the focus change are ours: no commit on leaving an edit.
        const bool outer = inHandler_;
        inHandler_ = true;
        tell(refusal, PromptIcon::Warning);
        field.control->setFocus(Qt::OtherFocusReason);
        // The whole text is selected so that the next keystroke replaces the refused value.
        if (auto* edit = qobject_cast<QLineEdit*>(field.control)) edit->selectAll();
        inHandler_ = outer;
        return false;
    }
    return true;
}

// Labels bound as displays are rewritten too, all in the general format, whatever format their
// editing path used.
void ChannelPage::writeControls() {
    for (const BoundField& field : boundFields())
        SetTextOf(field.control, QString::fromStdString(FormatGeneral(*field.member)));
}

}  // namespace velotune
