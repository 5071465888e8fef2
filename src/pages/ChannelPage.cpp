#include "pages/ChannelPage.h"

#include <QApplication>
#include <QChildEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <bit>
#include <cmath>
#include <optional>
#include <utility>

#include "graph/view/PagePicture.h"
#include "graph/view/ResponseGraph.h"
#include "model/CellNames.h"
#include "model/TypedValues.h"
#include "model/ValueFormat.h"
#include "pages/PageFont.h"
#include "pages/ReloadEvent.h"
#include "widgets/ControlTag.h"
#include "widgets/EditHistory.h"
#include "widgets/EditText.h"
#include "widgets/SpinButtons.h"
#include "widgets/UserPrompts.h"

namespace velotune {

namespace {

const QString kAppTitle = QStringLiteral("Velotune");

constexpr float kGainLow = -24.0f;
constexpr float kGainHigh = 12.0f;
constexpr int kGainPositions = 360;
constexpr int kZeroDbPosition = 120;
constexpr int kQIndexOf0_7 = 10;

// Left edge of band k's strip (0-based) and the x of its number.
constexpr int BandX(int band) { return 70 + 70 * band; }
constexpr std::array<int, kBandCount> kBandNumberX{60, 135, 200, 270, 340, 415, 485, 555, 625, 695};
constexpr std::array<int, kLimiterRows> kLimiterCaptionWidth{100, 72, 72, 72};

QString BandName(int band, const char* what) {
    return QStringLiteral("band%1%2").arg(band + 1).arg(QLatin1String(what));
}

QString TextOf(const QWidget* control) {
    if (const auto* edit = qobject_cast<const QLineEdit*>(control)) return edit->text();
    if (const auto* label = qobject_cast<const QLabel*>(control)) return label->text();
    return {};
}

void SetTextOf(QWidget* control, const QString& text) {
    if (auto* edit = qobject_cast<QLineEdit*>(control)) ShowFromStart(edit, text);
    else if (auto* label = qobject_cast<QLabel*>(control)) label->setText(text);
}

// Slider position of a band gain: 0 is +12 dB, 120 is 0 dB, 360 is -24 dB,
// computed in single precision and truncated as the processor's tools always did.
int GainPosition(float gain) {
    return ChannelPage::TruncatedPosition(static_cast<float>(kZeroDbPosition) - 10.0f * gain);
}

}  // namespace

ChannelPage::ChannelPage(const PageTable& table, ParameterStore& store, UserPrompts& prompts,
                         QWidget* parent)
    : QWidget(parent), table_(table), store_(store), prompts_(prompts) {
    TagControl(this, table_.templateId, QStringLiteral("page%1").arg(table_.templateId));
    setFixedSize(kWidth, kHeight);
    setFont(PageFont());

    for (int k = 0; k < kBandCount; ++k) {
        values_.gainIndex[k] = table_.initialGainIndex[k];
        values_.frequencyIndex[k] = table_.frequencyIndex[k];
        values_.qIndex[k] = kQIndexOf0_7;
        values_.bandGain[k] = GainTable[table_.initialGainIndex[k]];
        values_.bandFrequency[k] = FrequencyTable[table_.frequencyIndex[k]];
        values_.bandQ[k] = QTable[kQIndexOf0_7];
    }
    for (int row = 0; row < kLimiterRows; ++row) limiter_[row] = table_.limiter[row].initial;

    // Lowest first: the graph lies under everything, the group box under the
    // controls it frames.
    graph_ = new ResponseGraph(channel(), values_, *this, this);
    limiterGroup_ = makeGroup(QStringLiteral("Limiter"), table_.limiterGroupId, QStringLiteral("limiterGroup"));
    createBandStrips();
    createLimiter();
    resetButton_ = new QPushButton(QStringLiteral("Reset"), this);
    TagControl(resetButton_, 1201, QStringLiteral("resetButton"));
    connect(resetButton_, &QPushButton::clicked, this,
            [this] { asStep(resetButton_, QStringLiteral("Reset"), [this] { reset(); }); });
}

ChannelPage::~ChannelPage() = default;

void ChannelPage::createBandStrips() {
    const char* captionNames[] = {"gainCaption", "frequencyCaption", "qCaption"};
    for (int i = 0; i < 3; ++i)
        stripCaptions_[i] = makeLabel(QString::fromLatin1(table_.stripCaptions[i]), 0,
                                      QString::fromLatin1(captionNames[i]));
    for (int k = 0; k < kBandCount; ++k) {
        const BandStripIds& ids = table_.bands[k];
        BandStrip& b = bands_[k];
        b.top = makeLabel(QStringLiteral("12"), 0, BandName(k, "Top"));
        b.bottom = makeLabel(QStringLiteral("-24"), 0, BandName(k, "Bottom"));
        b.number = makeLabel(QString::number(k + 1), 0, BandName(k, "Number"));
        b.gainEdit = makeEdit(ids.gainEdit, BandName(k, "GainEdit"));
        b.gainSpin = makeSpin(ids.gainSpin, BandName(k, "GainSpin"));
        b.gainSlider = makeSlider(Qt::Vertical, ids.gainSlider, BandName(k, "GainSlider"));
        b.gainSlider->setRange(0, kGainPositions);
        b.frequencyEdit = makeEdit(ids.frequencyEdit, BandName(k, "FrequencyEdit"));
        b.frequencySpin = makeSpin(ids.frequencySpin, BandName(k, "FrequencySpin"));
        b.qEdit = makeEdit(ids.qEdit, BandName(k, "QEdit"));
        b.qSpin = makeSpin(ids.qSpin, BandName(k, "QSpin"));

        const QString gain = QStringLiteral("Band %1 Gain").arg(k + 1);
        const QString frequency = QStringLiteral("Band %1 Frequency").arg(k + 1);
        const QString q = QStringLiteral("Band %1 Q").arg(k + 1);
        connectSlider(b.gainSlider, gain, [this, k](int p) { onGainSlider(k, p); });
        connect(b.gainSpin, &SpinButtons::stepped, this,
                [this, k, s = b.gainSpin, gain](int d) { asStep(s, gain, [&] { onGainSpin(k, d); }); });
        connect(b.frequencySpin, &SpinButtons::stepped, this, [this, k, s = b.frequencySpin, frequency](int d) {
            asStep(s, frequency, [&] { onFrequencySpin(k, d); });
        });
        connect(b.qSpin, &SpinButtons::stepped, this,
                [this, k, s = b.qSpin, q](int d) { asStep(s, q, [&] { onQSpin(k, d); }); });
        addCommit(b.gainEdit, gain, [this, k] { commitGain(k); });
        addCommit(b.frequencyEdit, frequency, [this, k] { commitFrequency(k); });
        addCommit(b.qEdit, q, [this, k] { commitQ(k); });

        if (k == table_.disabledBand) {
            for (QWidget* w : {static_cast<QWidget*>(b.gainSlider), static_cast<QWidget*>(b.gainEdit),
                               static_cast<QWidget*>(b.gainSpin), static_cast<QWidget*>(b.frequencyEdit),
                               static_cast<QWidget*>(b.frequencySpin), static_cast<QWidget*>(b.qEdit),
                               static_cast<QWidget*>(b.qSpin)})
                w->setEnabled(false);
        }
    }
}

void ChannelPage::createLimiter() {
    for (int row = 0; row < kLimiterRows; ++row) {
        const LimiterRowTable& r = table_.limiter[row];
        const QString name = QStringLiteral("limiter") + QLatin1String(r.name);
        LimiterControls& c = limiterControls_[row];
        c.caption = makeLabel(QString::fromLatin1(r.caption), 0, name + QStringLiteral("Caption"));
        c.slider = makeSlider(Qt::Horizontal, r.sliderId, name + QStringLiteral("Slider"));
        c.slider->setRange(static_cast<int>(r.low), static_cast<int>(r.high));
        c.edit = makeEdit(r.editId, name + QStringLiteral("Edit"));
        c.spin = makeSpin(r.spinId, name + QStringLiteral("Spin"));
        const QString step = QStringLiteral("Limiter ") + QLatin1String(r.name);
        connectSlider(c.slider, step, [this, row](int p) { onLimiterSlider(row, p); });
        connect(c.spin, &SpinButtons::stepped, this,
                [this, row, s = c.spin, step](int d) { asStep(s, step, [&] { onLimiterSpin(row, d); }); });
        addCommit(c.edit, step, [this, row] { commitLimiter(row); });
    }
}

// ---- controls ------------------------------------------------------------------

QLineEdit* ChannelPage::makeEdit(int id, const QString& name) {
    auto* edit = new QLineEdit(this);
    TagControl(edit, id, name);
    return edit;
}

SpinButtons* ChannelPage::makeSpin(int id, const QString& name) {
    auto* spin = new SpinButtons(this);
    TagControl(spin, id, name);
    return spin;
}

QSlider* ChannelPage::makeSlider(Qt::Orientation orientation, int id, const QString& name) {
    auto* slider = new QSlider(orientation, this);
    TagControl(slider, id, name);
    slider->setTickPosition(QSlider::NoTicks);
    slider->setSingleStep(1);
    if (orientation == Qt::Vertical) {
        // Position 0 at the top, and the up key and wheel move the thumb up.
        slider->setInvertedAppearance(true);
        slider->setInvertedControls(true);
    }
    return slider;
}

QLabel* ChannelPage::makeLabel(const QString& text, int id, const QString& name) {
    auto* label = new QLabel(text, this);
    TagControl(label, id, name);
    return label;
}

QGroupBox* ChannelPage::makeGroup(const QString& title, int id, const QString& name) {
    auto* group = new QGroupBox(title, this);
    TagControl(group, id, name);
    // The frame runs through the middle of the title, as on the dialogs the
    // places were measured for; the desktop style puts it below the title,
    // across the captions just under a group's top edge (the Delay group's
    // distance).
    group->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); margin-top: 5px; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 7px; padding: 0 2px;"
        " background-color: palette(window); }"));
    return group;
}

void ChannelPage::addCommit(QLineEdit* edit, const QString& name, std::function<void()> commit) {
    commits_[edit] = Commit{name, std::move(commit)};
}

void ChannelPage::runCommit(QLineEdit* edit, const Commit& commit) { asStep(edit, commit.name, commit.run); }

void ChannelPage::asStep(const void* source, const QString& name, const std::function<void()>& edit) {
    EditStep step(history_, source, stepName(name));
    edit();
}

QString ChannelPage::stepName(const QString& name) const {
    // The Edit menu names the channel: the step may belong to a page not on show.
    const std::string_view channelName = kChannelNames[static_cast<std::size_t>(channel())];
    return QString::fromLatin1(channelName.data(), static_cast<qsizetype>(channelName.size())) +
           QLatin1Char(' ') + name;
}

void ChannelPage::connectSlider(QSlider* slider, const QString& name, std::function<void(int)> moved) {
    // A press on the thumb is a scroll action like any other: the handler
    // runs though the position stays, so the slider's row is selected and a
    // cell off the slider's grid takes the slider's value. The press opens
    // the gesture that the release closes.
    connect(slider, &QSlider::sliderPressed, this, [this, slider, name, moved] {
        if (history_) history_->begin(slider, stepName(name));
        asStep(slider, name, [&] { moved(slider->value()); });
    });
    connect(slider, &QSlider::sliderReleased, this, [this, slider] {
        if (history_) history_->end(slider);
    });
    connect(slider, &QSlider::valueChanged, this,
            [this, slider, name, moved](int position) { asStep(slider, name, [&] { moved(position); }); });
}

QWidget* ChannelPage::control(int id) const {
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (ControlIdOf(w) == id) return w;
    return nullptr;
}

void ChannelPage::showValue(QLineEdit* edit, float value, FormatKind kind) {
    ShowFromStart(edit, QString::fromStdString(FormatValue(value, kind)));
}

int ChannelPage::TruncatedPosition(float value) {
    if (std::isnan(value)) return 0;
    constexpr float kLimit = 1.0e9f;
    if (value > kLimit) return static_cast<int>(kLimit);
    if (value < -kLimit) return -static_cast<int>(kLimit);
    return static_cast<int>(std::trunc(value));
}

void ChannelPage::setPosition(QSlider* slider, int position) {
    const QSignalBlocker quiet(slider);
    slider->setValue(position);
}

float ChannelPage::clampCell(int cell, float low, float high) {
    const float stored = store_.working.cell(cell);
    float value = stored;
    ClampValue(value, low, high);
    if (std::bit_cast<std::uint32_t>(value) != std::bit_cast<std::uint32_t>(stored)) editCell(cell, value);
    return value;
}

// ---- reading and writing the bound edits -----------------------------------------

const std::vector<ChannelPage::BoundField>& ChannelPage::boundFields() {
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

bool ChannelPage::readControls() {
    // The numbers reach their members only once a prompt is over: while the
    // box is open its event loop repaints the graph, and the paint takes the
    // band gains back from their indices. What the user typed must win.
    std::vector<std::pair<float*, float>> read;
    const auto store = [&read] {
        for (const auto& [member, number] : read) *member = number;
    };
    for (const BoundField& field : boundFields()) {
        const std::optional<float> number = ParseNumber(TextOf(field.control).toStdString());
        QString refusal;
        if (!number) {
            refusal = QStringLiteral("Enter a number.");
        } else {
            read.emplace_back(field.member, *number);
            if (field.gain && table_.validatesGains && !(*number >= kGainLow && *number <= kGainHigh))
                refusal = QStringLiteral("Enter a number between -24 and 12.");
        }
        if (refusal.isEmpty()) continue;
        // The prompt and the focus change are ours: no commit on leaving an edit.
        const bool outer = inHandler_;
        inHandler_ = true;
        prompts_.message(kAppTitle, refusal, PromptIcon::Warning);
        store();
        field.control->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(field.control)) edit->selectAll();
        inHandler_ = outer;
        return false;
    }
    store();
    return true;
}

void ChannelPage::writeControls() {
    for (const BoundField& field : boundFields())
        SetTextOf(field.control, QString::fromStdString(FormatGeneral(*field.member)));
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
    if (band < 0 || band >= kBandCount || band == table_.disabledBand) return;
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
    if (band < 0 || band >= kBandCount || band == table_.disabledBand) return;
    asStep(bands_[band].qSpin, QStringLiteral("Band %1 Q").arg(band + 1), [&] { onQSpin(band, up ? 1 : -1); });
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
    editCell(table_.limiter[row].cell, limiter_[row]);
    showValue(limiterControls_[row].edit, limiter_[row], FormatKind::Whole);
}

void ChannelPage::onLimiterSpin(int row, int delta) {
    readControls();
    const LimiterRowTable& r = table_.limiter[row];
    float& value = limiter_[row];
    StepValue(value, 1.0f, delta > 0);
    ClampValue(value, r.low, r.high);
    TrimDecimals(value, FormatKind::Tenths);
    editCell(r.cell, value);
    setPosition(limiterControls_[row].slider, TruncatedPosition(value));
    showValue(limiterControls_[row].edit, value, r.spinFormat);
}

void ChannelPage::commitLimiter(int row) {
    readControls();
    const LimiterRowTable& r = table_.limiter[row];
    float& value = limiter_[row];
    ClampValue(value, r.low, r.high);
    TrimDecimals(value, FormatKind::Tenths);
    editCell(r.cell, value);
    setPosition(limiterControls_[row].slider, TruncatedPosition(value));
    showValue(limiterControls_[row].edit, value, FormatKind::Whole);
}

// ---- reload, layout, reset -------------------------------------------------------

void ChannelPage::reload() {
    ++reloadCount_;
    for (int k = 0; k < kBandCount; ++k) {
        clampCell(gainCell(k), kGainLow, kGainHigh);
        clampCell(frequencyCell(k), 20.0f, 20000.0f);
        clampCell(qCell(k), 0.4f, 128.0f);
    }
    // The members and indices come from the cells exactly as the picture
    // of a record without a page does; the selected row stays.
    const int selected = values_.selectedRow;
    values_ = graph::PageValuesFromCells(store_.working.values(), table_.channel);
    values_.selectedRow = selected;
    for (int k = 0; k < kBandCount; ++k) {
        showValue(bands_[k].gainEdit, values_.bandGain[k], FormatKind::Tenths);
        showValue(bands_[k].frequencyEdit, values_.bandFrequency[k], FormatKind::Whole);
        showValue(bands_[k].qEdit, values_.bandQ[k], FormatKind::Hundredths);
    }
    for (int row = 0; row < kLimiterRows; ++row) {
        const LimiterRowTable& r = table_.limiter[row];
        limiter_[row] = clampCell(r.cell, r.low, r.high);
        showValue(limiterControls_[row].edit, limiter_[row], r.reloadFormat);
    }
    reloadPageValues();
    layoutStep();
    invalidateGraph();
    emit reloaded();
}

void ChannelPage::layoutStep() {
    for (int k = 0; k < kBandCount; ++k) {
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
        bands_[k].gainSlider->setRange(0, kGainPositions);
        setPosition(bands_[k].gainSlider, GainPosition(working.cell(gainCell(k))));
    }
    for (int row = 0; row < kLimiterRows; ++row) {
        const LimiterRowTable& r = table_.limiter[row];
        limiterControls_[row].slider->setRange(static_cast<int>(r.low), static_cast<int>(r.high));
        setPosition(limiterControls_[row].slider, TruncatedPosition(working.cell(r.cell)));
    }
}

void ChannelPage::reset() {
    // The processor resets the channel and mode the user saw when pressing.
    const ChannelId resetChannel = channel();
    const std::uint8_t resetMode = store_.modeIndex();
    for (int k = 0; k < kBandCount; ++k) {
        values_.qIndex[k] = kQIndexOf0_7;
        values_.frequencyIndex[k] = table_.frequencyIndex[k];
        values_.gainIndex[k] = kGainIndexOfZero;
    }
    // Writing the sent record too keeps the change sender from sending the
    // bands one by one: the reset frame does it on the processor.
    const auto setBoth = [this](int cell, float value) {
        store_.working.setCell(cell, value);
        store_.sent.setCell(cell, value);
    };
    for (int k = 0; k < kBandCount; ++k) {
        values_.bandFrequency[k] = FrequencyTable[static_cast<std::size_t>(table_.frequencyIndex[k])];
        setBoth(frequencyCell(k), values_.bandFrequency[k]);
    }
    for (int k = 0; k < kBandCount; ++k) {
        values_.bandQ[k] = QTable[kQIndexOf0_7];
        setBoth(qCell(k), values_.bandQ[k]);
    }
    writeControls();
    for (int k = 0; k < kBandCount; ++k) {
        values_.bandGain[k] = 0.0f;
        setBoth(gainCell(k), 0.0f);
    }
    writeControls();
    for (int k = 0; k < kBandCount; ++k) setGainSliderFromGain(k);
    emit channelResetRequested(resetChannel, resetMode);
    prompts_.message(kAppTitle, QString::fromLatin1(table_.resetText), PromptIcon::Information);
    writeControls();
    invalidateGraph();
}

void ChannelPage::invalidateGraph() {
    ++graphInvalidations_;
    graph_->invalidateGraph();
}

void ChannelPage::finishConstruction() {
    writeControls();
    graph_->initialiseMarkers();
}

// ---- events ----------------------------------------------------------------------

bool ChannelPage::event(QEvent* e) {
    if (e->type() == ReloadEventType(channel())) {
        reload();
        return true;
    }
    if (e->type() == QEvent::ChildAdded) {
        // Every control's keys pass the page first (Escape and Enter below).
        QObject* child = static_cast<QChildEvent*>(e)->child();
        if (child->isWidgetType()) child->installEventFilter(this);
    }
    return QWidget::event(e);
}

bool ChannelPage::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        // Escape never closes anything here; Enter commits the numeric edit
        // that has the focus and never reaches a default button.
        if (key == Qt::Key_Escape) return true;
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            const auto it = commits_.find(qobject_cast<QLineEdit*>(watched));
            if (it != commits_.end()) runCommit(it->first, it->second);
            return true;
        }
    } else if (e->type() == QEvent::FocusOut && !inHandler_) {
        // A value typed and left without Enter is committed as Enter would,
        // so that what the page shows is what the processor gets. Focus that
        // goes to another window (a message box, a menu) comes back.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            commitTypedValue(qobject_cast<QLineEdit*>(watched));
    }
    return QWidget::eventFilter(watched, e);
}

void ChannelPage::commitTypedValue(QLineEdit* edit) {
    const auto it = commits_.find(edit);
    if (it != commits_.end() && edit->isModified()) runCommit(edit, it->second);
}

void ChannelPage::commitFocusedEdit() {
    if (inHandler_ || !isAncestorOf(QApplication::focusWidget())) return;
    commitTypedValue(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
}

}  // namespace velotune
