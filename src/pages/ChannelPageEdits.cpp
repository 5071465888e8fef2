/*
 * Holds the paths by which band and limiter values change: sliders, spin arrows, commits of typed
 * text, and drags and keys on the graph. Most paths first call readControls, so text typed in
 * other edits reaches their members. Each then sets the member, the table index the arrows step
 * from, the working cell, the slider and the edit, and most end by selecting the band, which
 * repaints the graph. Graph Q steps and key steps run inside asStep as one undo step each; a
 * marker drag is bracketed by dragStarted and dragEnded instead.
 */
#include "pages/ChannelPage.h"

#include <QLineEdit>
#include <QSlider>

#include "graph/view/ResponseGraph.h"
#include "model/TypedValues.h"
#include "model/ValueFormat.h"
#include "pages/BandGain.h"
#include "widgets/EditHistory.h"

namespace velotune {

// Ten positions per dB, counted down from kZeroDbPosition, so gain 1.5 gives kZeroDbPosition - 15.
// onGainSlider inverts this.
int GainPosition(float gain) {
    return ChannelPage::TruncatedPosition(static_cast<float>(kZeroDbPosition) - 10.0f * gain);
}

namespace {

// One arrow step of a table index, kept within low..high.
int StepIndex(int& index, int delta, int low, int high) {
    // Any positive delta moves up one and any other delta moves down one, whatever its size;
    // ClampIndex then keeps the result within low..high.
    index += delta > 0 ? 1 : -1;
    return ClampIndex(index, low, high);
}

}  // namespace

// ---- band editing ----------------------------------------------------------------

void ChannelPage::selectBand(int band) {
    // The selected row is what the graph highlights, so it is invalidated to show the change.
    values_.selectedRow = band;
    invalidateGraph();
}

void ChannelPage::setGainSliderFromGain(int band) {
    setPosition(bands_[band].gainSlider, GainPosition(values_.bandGain[band]));
}

void ChannelPage::onGainSlider(int band, int position) {
    // The position is the thumb's own value, so the slider is not moved. Position kZeroDbPosition
    // - 30 gives gain 3.0.
    readControls();
    const float gain = static_cast<float>(kZeroDbPosition - position) / 10.0f;
    values_.bandGain[band] = gain;
    editCell(gainCell(band), gain);
    showValue(bands_[band].gainEdit, gain, FormatKind::Tenths);
    // The spin index is resynchronised, so the next arrow step starts from the slider's gain.
    GainIndexOf(gain, values_.gainIndex[band]);
    selectBand(band);
}

void ChannelPage::onGainSpin(int band, int delta) {
    // Whether the gain spin reads the other edits first is a per-page choice taken from the table.
    if (table_.gainSpinReadsControls) readControls();
    // The index range 0..kGainPositions matches the slider range set by layoutStep.
    const int index = StepIndex(values_.gainIndex[band], delta, 0, kGainPositions);
    float gain = GainTable[static_cast<std::size_t>(index)];
    // The member holds the table gain trimmed to tenths, while the cell and the edit get the table
    // entry itself.
    values_.bandGain[band] = TrimDecimals(gain, FormatKind::Tenths);
    editCell(gainCell(band), gain);
    setGainSliderFromGain(band);
    showValue(bands_[band].gainEdit, gain, FormatKind::Tenths);
    selectBand(band);
}

void ChannelPage::onFrequencySpin(int band, int delta) {
    readControls();
    const int index =
        StepIndex(values_.frequencyIndex[band], delta, kFrequencyIndex19_7Hz, kFrequencyIndex20_6kHz);
    // The displayed format is chosen per band from the page table.
    setBandValue(band, BandValue::Frequency, {FrequencyTable[static_cast<std::size_t>(index)], index},
                 table_.frequencySpinFormat[band]);
}

void ChannelPage::onQSpin(int band, int delta) {
    readControls();
    const int index = StepIndex(values_.qIndex[band], delta, 0, static_cast<int>(kQTableSize) - 1);
    setBandValue(band, BandValue::Q, {QTable[static_cast<std::size_t>(index)], index},
                 FormatKind::Hundredths);
}

void ChannelPage::commitGain(int band) {
    readControls();
    // CommitBandGain turns the typed member into a table entry with its index. setBandValue then
    // writes both, so the arrows step on from the committed value.
    setBandValue(band, BandValue::Gain, CommitBandGain(values_.bandGain[band]), FormatKind::Tenths);
}

void ChannelPage::commitFrequency(int band) {
    readControls();
    setBandValue(band, BandValue::Frequency, CommitBandFrequency(values_.bandFrequency[band]),
                 table_.frequencyCommitFormat);
}

void ChannelPage::commitQ(int band) {
    readControls();
    setBandValue(band, BandValue::Q, CommitBandQ(values_.bandQ[band]), FormatKind::Hundredths);
}

// The pointers default to the Q value and are switched for gain or frequency, so one sequence
// serves all three values.
void ChannelPage::setBandValue(int band, BandValue which, TableValue entry, FormatKind shown) {
    BandStrip& strip = bands_[band];
    QLineEdit* edit = strip.qEdit;
    int cell = qCell(band);
    float* member = &values_.bandQ[band];
    int* index = &values_.qIndex[band];
    if (which == BandValue::Gain) {
        edit = strip.gainEdit;
        cell = gainCell(band);
        member = &values_.bandGain[band];
        index = &values_.gainIndex[band];
    } else if (which == BandValue::Frequency) {
        edit = strip.frequencyEdit;
        cell = frequencyCell(band);
        member = &values_.bandFrequency[band];
        index = &values_.frequencyIndex[band];
    }
    *index = entry.index;
    *member = entry.value;
    editCell(cell, entry.value);
    // Only the gain has a slider to move; its position comes from the new member.
    if (which == BandValue::Gain) setGainSliderFromGain(band);
    showValue(edit, entry.value, shown);
    selectBand(band);
}

void ChannelPage::dragBandTo(int band, const BandPoint& point) {
    // Out-of-range bands and the layout's locked band ignore drags.
    if (band < 0 || band >= kBandCount || band == layout_.lockedBand) return;
    // The Q is left unchanged. Unlike the spin paths there is no readControls and no selectBand;
    // the undo step is opened by dragStarted.
    values_.bandFrequency[band] = point.frequency;
    values_.bandGain[band] = point.gain;
    values_.frequencyIndex[band] = point.index;
    editCell(frequencyCell(band), point.frequency);
    showValue(bands_[band].frequencyEdit, point.frequency, table_.frequencyDragFormat[band]);
    editCell(gainCell(band), point.gain);
    setGainSliderFromGain(band);
    GainIndexOf(point.gain, values_.gainIndex[band]);
    showValue(bands_[band].gainEdit, point.gain, FormatKind::Tenths);
}

// Crossover drags change nothing on this class.
void ChannelPage::dragCrossoverTo(int, const BandPoint&) {}

void ChannelPage::stepBandQ(int band, bool up) {
    if (band < 0 || band >= kBandCount || band == layout_.lockedBand) return;
    // The Q spin is the step's source, so a Q step from the graph shares a source with the strip's
    // own spin.
    asStep(bands_[band].qSpin, QStringLiteral("Band %1 Q").arg(band + 1),
           [&] { onQSpin(band, up ? 1 : -1); });
}

void ChannelPage::stepBandByKey(int band, BandKeyStep step) {
    if (band < 0 || band >= kBandCount || band == layout_.lockedBand) return;
    // Each key is a step of its own, through the band's spin paths (one table
    // step; the gain table's step is 0.1 dB), sent as a drag is.
    asStep(graph_, QStringLiteral("Band %1 Marker").arg(band + 1), [&] {
        switch (step) {
        case BandKeyStep::FrequencyDown: return onFrequencySpin(band, -1);
        case BandKeyStep::FrequencyUp: return onFrequencySpin(band, 1);
        case BandKeyStep::GainDown: return onGainSpin(band, -1);
        case BandKeyStep::GainUp: return onGainSpin(band, 1);
        case BandKeyStep::QDown: return onQSpin(band, -1);
        case BandKeyStep::QUp: return onQSpin(band, 1);
        }
    });
}

void ChannelPage::dragStarted(int marker) {
    if (!history_) return;
    // Indexes below kBandCount are band markers; kHighPassRow is the high-pass marker and any
    // other index is treated as the low-pass marker.
    const QString name = marker < kBandCount      ? QStringLiteral("Band %1 Marker").arg(marker + 1)
                         : marker == kHighPassRow ? QStringLiteral("High-Pass Marker")
                                                  : QStringLiteral("Low-Pass Marker");
    history_->begin(graph_, stepName(name));
}

void ChannelPage::dragEnded() {
    if (history_) history_->end(graph_);
}

// ---- limiter editing -------------------------------------------------------------

void ChannelPage::onLimiterSlider(int row, int position) {
    readControls();
    // The slider position is the limiter value in whole units, so it is shown as Whole.
    limiter_[row] = static_cast<float>(position);
    editCell(layout_.limiterCells[row], limiter_[row]);
    showValue(limiterControls_[row].edit, limiter_[row], FormatKind::Whole);
}

void ChannelPage::onLimiterSpin(int row, int delta) {
    readControls();
    const LimiterRowTable& r = table_.limiter[row];
    const ValueLimits& limits = kLimiterLimits[static_cast<std::size_t>(row)];
    float& value = limiter_[row];
    // Example: 3.4 stepped up gives 4.4, which is then clamped to the row's limits and trimmed to
    // tenths. The slider goes to 4 by truncation.
    StepValue(value, 1.0f, delta > 0);
    ClampValue(value, limits.low, limits.high);
    TrimDecimals(value, FormatKind::Tenths);
    editCell(layout_.limiterCells[row], value);
    setPosition(limiterControls_[row].slider, TruncatedPosition(value));
    showValue(limiterControls_[row].edit, value, r.spinFormat);
}

void ChannelPage::commitLimiter(int row) {
    readControls();
    const ValueLimits& limits = kLimiterLimits[static_cast<std::size_t>(row)];
    float& value = limiter_[row];
    // The same clamping, trimming and slider update as the spin path, without the step; the typed
    // value is shown as Whole.
    ClampValue(value, limits.low, limits.high);
    TrimDecimals(value, FormatKind::Tenths);
    editCell(layout_.limiterCells[row], value);
    setPosition(limiterControls_[row].slider, TruncatedPosition(value));
    showValue(limiterControls_[row].edit, value, FormatKind::Whole);
}

}  // namespace velotune
