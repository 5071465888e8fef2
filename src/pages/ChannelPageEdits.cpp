#include "pages/ChannelPage.h"

#include <QLineEdit>
#include <QSlider>

#include "graph/view/ResponseGraph.h"
#include "model/TypedValues.h"
#include "model/ValueFormat.h"
#include "pages/BandGain.h"
#include "widgets/EditHistory.h"

namespace velotune {

int GainPosition(float gain) {
    return ChannelPage::TruncatedPosition(static_cast<float>(kZeroDbPosition) - 10.0f * gain);
}

// ---- band editing ----------------------------------------------------------------

void ChannelPage::selectBand(int band) {
    values_.selectedRow = band;
    invalidateGraph();
}

void ChannelPage::setGainSliderFromGain(int band) {
    setPosition(bands_[band].gainSlider, GainPosition(values_.bandGain[band]));
}

void ChannelPage::onGainSlider(int band, int position) {
    readControls();
    const float gain = static_cast<float>(kZeroDbPosition - position) / 10.0f;
    values_.bandGain[band] = gain;
    editCell(gainCell(band), gain);
    showValue(bands_[band].gainEdit, gain, FormatKind::Tenths);
    GainIndexOf(gain, values_.gainIndex[band]);
    selectBand(band);
}

void ChannelPage::onGainSpin(int band, int delta) {
    if (table_.gainSpinReadsControls) readControls();
    int& index = values_.gainIndex[band];
    index += delta > 0 ? 1 : -1;
    ClampIndex(index, 0, kGainPositions);
    float gain = GainTable[static_cast<std::size_t>(index)];
    values_.bandGain[band] = TrimDecimals(gain, FormatKind::Tenths);
    editCell(gainCell(band), gain);
    setGainSliderFromGain(band);
    showValue(bands_[band].gainEdit, gain, FormatKind::Tenths);
    selectBand(band);
}

void ChannelPage::onFrequencySpin(int band, int delta) {
    readControls();
    int& index = values_.frequencyIndex[band];
    index += delta > 0 ? 1 : -1;
    ClampIndex(index, kFrequencyIndex19_7Hz, kFrequencyIndex20_6kHz);
    const float frequency = FrequencyTable[static_cast<std::size_t>(index)];
    values_.bandFrequency[band] = frequency;
    editCell(frequencyCell(band), frequency);
    showValue(bands_[band].frequencyEdit, frequency, table_.frequencySpinFormat[band]);
    selectBand(band);
}

void ChannelPage::onQSpin(int band, int delta) {
    readControls();
    int& index = values_.qIndex[band];
    index += delta > 0 ? 1 : -1;
    ClampIndex(index, 0, static_cast<int>(kQTableSize) - 1);
    const float q = QTable[static_cast<std::size_t>(index)];
    values_.bandQ[band] = q;
    editCell(qCell(band), q);
    showValue(bands_[band].qEdit, q, FormatKind::Hundredths);
    selectBand(band);
}

void ChannelPage::commitGain(int band) {
    readControls();
    const TableValue committed = CommitBandGain(values_.bandGain[band]);
    const float gain = committed.value;
    values_.gainIndex[band] = committed.index;
    values_.bandGain[band] = gain;
    editCell(gainCell(band), gain);
    setGainSliderFromGain(band);
    showValue(bands_[band].gainEdit, gain, FormatKind::Tenths);
    selectBand(band);
}

void ChannelPage::commitFrequency(int band) {
    readControls();
    const TableValue committed = CommitBandFrequency(values_.bandFrequency[band]);
    const float frequency = committed.value;
    values_.frequencyIndex[band] = committed.index;
    values_.bandFrequency[band] = frequency;
    editCell(frequencyCell(band), frequency);
    showValue(bands_[band].frequencyEdit, frequency, table_.frequencyCommitFormat);
    selectBand(band);
}

void ChannelPage::commitQ(int band) {
    readControls();
    const TableValue committed = CommitBandQ(values_.bandQ[band]);
    const float q = committed.value;
    values_.qIndex[band] = committed.index;
    values_.bandQ[band] = q;
    editCell(qCell(band), q);
    showValue(bands_[band].qEdit, q, FormatKind::Hundredths);
    selectBand(band);
}

void ChannelPage::dragBandTo(int band, const BandPoint& point) {
    if (band < 0 || band >= kBandCount || band == layout_.lockedBand) return;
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

void ChannelPage::dragCrossoverTo(int, const BandPoint&) {}

void ChannelPage::stepBandQ(int band, bool up) {
    if (band < 0 || band >= kBandCount || band == layout_.lockedBand) return;
    asStep(bands_[band].qSpin, QStringLiteral("Band %1 Q").arg(band + 1), [&] { onQSpin(band, up ? 1 : -1); });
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
    const QString name = marker < kBandCount ? QStringLiteral("Band %1 Marker").arg(marker + 1)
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
    limiter_[row] = static_cast<float>(position);
    editCell(layout_.limiterCells[row], limiter_[row]);
    showValue(limiterControls_[row].edit, limiter_[row], FormatKind::Whole);
}

void ChannelPage::onLimiterSpin(int row, int delta) {
    readControls();
    const LimiterRowTable& r = table_.limiter[row];
    const ValueLimits& limits = kLimiterLimits[static_cast<std::size_t>(row)];
    float& value = limiter_[row];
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
    ClampValue(value, limits.low, limits.high);
    TrimDecimals(value, FormatKind::Tenths);
    editCell(layout_.limiterCells[row], value);
    setPosition(limiterControls_[row].slider, TruncatedPosition(value));
    showValue(limiterControls_[row].edit, value, FormatKind::Whole);
}

}  // namespace velotune
