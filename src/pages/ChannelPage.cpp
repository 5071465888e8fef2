/*
 * Builds a channel page's band strips, limiter rows, Reset button and response graph as child
 * widgets. The values it shows are kept in values_ and limiter_, and it reads and writes cells of
 * the store's working and sent records. reload clamps the working cells and rebuilds everything
 * from them. reset sets the bands to 0 dB, Q 0.7 and the layout's reset frequencies in both
 * records and asks the processor for the same. Spin steps and Reset run through asStep under a
 * step name, and finishConstruction fills the controls once the page exists.
 */
#include "pages/ChannelPage.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "graph/math/ChannelResponse.h"
#include "graph/view/ResponseGraph.h"
#include "model/ValueFormat.h"
#include "pages/ControlWords.h"
#include "pages/BandGain.h"
#include "pages/PageFont.h"
#include "widgets/SpinButtons.h"
#include "widgets/UserPrompts.h"

namespace velotune {

namespace {

// "inputPage", "trebleOutputPage", "bassOutputPage".
QString PageName(ChannelId channel) {
    // The array is indexed by ChannelId's integer value, so its order must follow the enum's
    // order.
    static const char* const kNames[] = {"inputPage", "trebleOutputPage", "bassOutputPage"};
    return QLatin1String(kNames[static_cast<int>(channel)]);
}

QString BandName(int band, const char* what) {
    // Bands are numbered from 1 in names: band index 2 with "GainEdit" gives "band3GainEdit".
    return QStringLiteral("band%1%2").arg(band + 1).arg(QLatin1String(what));
}

}  // namespace

ChannelPage::ChannelPage(const PageTable& table, ParameterStore& store, UserPrompts& prompts, QWidget* parent)
    : QWidget(parent),
      table_(table),
      layout_(ChannelLayoutOf(table.channel)),
      store_(store),
      prompts_(prompts) {
    setObjectName(PageName(table_.channel));
    setFixedSize(kWidth, kHeight);
    setFont(PageFont());

    // The page starts at factory Mode 1's gains and limiter, the frequencies
    // at the layout's reset frequencies, until the first reload.
    const CellValues factory = FactoryMode(0);
    for (int k = 0; k < kBandCount; ++k) {
        // The index is seeded with 0 dB first because GainIndexOf leaves it untouched when the
        // factory gain equals no GainTable entry. Such a band then starts at 0.0 dB.
        values_.gainIndex[k] = kGainIndexOfZero;
        values_.bandGain[k] = GainTable[GainIndexOf(factory[layout_.gainCell(k)], values_.gainIndex[k])];
        values_.frequencyIndex[k] = layout_.resetFrequencyIndex[k];
        values_.qIndex[k] = kQIndexOf0_7;
        values_.bandFrequency[k] = layout_.resetFrequency(k);
        values_.bandQ[k] = QTable[kQIndexOf0_7];
    }
    values_.crossoverCount = layout_.crossoverCount();
    // These factory limiter values are taken as they are; the row limits are applied only on
    // reload.
    for (int row = 0; row < kLimiterRows; ++row) limiter_[row] = factory[layout_.limiterCells[row]];

    // Lowest first: the graph lies under everything, the group box under the
    // controls it frames.
    graph_ = new ResponseGraph(channel(), values_, *this, this);
    graph_->setLockedBand(layout_.lockedBand);
    limiterGroup_ = makeGroup(QStringLiteral("Limiter"), QStringLiteral("limiterGroup"));
    createBandStrips();
    createLimiter();
    resetButton_ = new QPushButton(QStringLiteral("Reset"), this);
    resetButton_->setObjectName(QStringLiteral("resetButton"));
    connect(resetButton_, &QPushButton::clicked, this,
            [this] { asStep(resetButton_, QStringLiteral("Reset"), [this] { reset(); }); });
}

ChannelPage::~ChannelPage() = default;

void ChannelPage::createBandStrips() {
    const char* captionNames[] = {"gainCaption", "frequencyCaption", "qCaption"};
    for (int i = 0; i < 3; ++i)
        stripCaptions_[i] =
            makeLabel(QString::fromLatin1(table_.stripCaptions[i]), QString::fromLatin1(captionNames[i]));
    for (int k = 0; k < kBandCount; ++k) {
        BandStrip& b = bands_[k];
        // The slider's ends: the gain limits.
        b.top = makeLabel(QString::fromStdString(FormatGeneral(kBandGainLimits.high)), BandName(k, "Top"));
        b.bottom =
            makeLabel(QString::fromStdString(FormatGeneral(kBandGainLimits.low)), BandName(k, "Bottom"));
        b.number = makeLabel(QString::number(k + 1), BandName(k, "Number"));
        b.gainEdit = makeEdit(BandName(k, "GainEdit"));
        b.gainSpin = makeSpin(BandName(k, "GainSpin"));
        b.gainSlider = makeSlider(Qt::Vertical, BandName(k, "GainSlider"));
        // One slider step is 0.1 dB, and 360 steps cover the 36 dB range. GainPosition maps a gain
        // onto this scale.
        b.gainSlider->setRange(0, kGainPositions);
        b.frequencyEdit = makeEdit(BandName(k, "FrequencyEdit"));
        b.frequencySpin = makeSpin(BandName(k, "FrequencySpin"));
        b.qEdit = makeEdit(BandName(k, "QEdit"));
        b.qSpin = makeSpin(BandName(k, "QSpin"));

        const QString gain = QStringLiteral("Band %1 Gain").arg(k + 1);
        const QString frequency = QStringLiteral("Band %1 Frequency").arg(k + 1);
        const QString q = QStringLiteral("Band %1 Q").arg(k + 1);
        connectSlider(b.gainSlider, gain, [this, k](int p) { onGainSlider(k, p); });
        connect(b.gainSpin, &SpinButtons::stepped, this,
                [this, k, s = b.gainSpin, gain](int d) { asStep(s, gain, [&] { onGainSpin(k, d); }); });
        connect(b.frequencySpin, &SpinButtons::stepped, this,
                [this, k, s = b.frequencySpin, frequency](int d) {
                    asStep(s, frequency, [&] { onFrequencySpin(k, d); });
                });
        connect(b.qSpin, &SpinButtons::stepped, this,
                [this, k, s = b.qSpin, q](int d) { asStep(s, q, [&] { onQSpin(k, d); }); });
        addCommit(b.gainEdit, gain, [this, k] { commitGain(k); });
        addCommit(b.frequencyEdit, frequency, [this, k] { commitFrequency(k); });
        addCommit(b.qEdit, q, [this, k] { commitQ(k); });

        // All seven input controls of the locked band are disabled, so its gain, frequency and Q
        // cannot be changed from the page. Its captions stay enabled.
        if (k == layout_.lockedBand) {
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
        const ValueLimits& limits = kLimiterLimits[static_cast<std::size_t>(row)];
        const QString name = QStringLiteral("limiter") + QLatin1String(r.name);
        LimiterControls& c = limiterControls_[row];
        c.caption = makeLabel(QString::fromLatin1(r.caption), name + QStringLiteral("Caption"));
        c.slider = makeSlider(Qt::Horizontal, name + QStringLiteral("Slider"));
        // The slider range is the row's limits truncated to whole numbers.
        c.slider->setRange(static_cast<int>(limits.low), static_cast<int>(limits.high));
        c.edit = makeEdit(name + QStringLiteral("Edit"));
        c.spin = makeSpin(name + QStringLiteral("Spin"));
        const QString step = QStringLiteral("Limiter ") + QLatin1String(r.name);
        connectSlider(c.slider, step, [this, row](int p) { onLimiterSlider(row, p); });
        connect(c.spin, &SpinButtons::stepped, this,
                [this, row, s = c.spin, step](int d) { asStep(s, step, [&] { onLimiterSpin(row, d); }); });
        addCommit(c.edit, step, [this, row] { commitLimiter(row); });
    }
}

// ---- reload, reset ---------------------------------------------------------------

void ChannelPage::reload() {
    ++reloadCount_;
    for (int k = 0; k < kBandCount; ++k) {
        // The working cells are clamped before anything reads them, so PageValuesFromCells, the
        // edits and the graph see only in-range values. A stored gain of 30 dB, for example,
        // becomes 12.
        clampCell(gainCell(k), kBandGainLimits.low, kBandGainLimits.high);
        clampCell(frequencyCell(k), kBandFrequencyLimits.low, kBandFrequencyLimits.high);
        clampCell(qCell(k), kBandQLimits.low, kBandQLimits.high);
    }
    // The members and indices come from the cells exactly as the picture
    // of a record without a page does; the selected row stays.
    const int selected = values_.selectedRow;
    values_ = graph::PageValuesFromCells(store_.working.values(), table_.channel);
    // The row is restored because the assignment above replaced the whole struct.
    values_.selectedRow = selected;
    for (int k = 0; k < kBandCount; ++k) {
        showValue(bands_[k].gainEdit, values_.bandGain[k], FormatKind::Tenths);
        showValue(bands_[k].frequencyEdit, values_.bandFrequency[k], FormatKind::Whole);
        showValue(bands_[k].qEdit, values_.bandQ[k], FormatKind::Hundredths);
    }
    for (int row = 0; row < kLimiterRows; ++row) {
        const LimiterRowTable& r = table_.limiter[row];
        const ValueLimits& limits = kLimiterLimits[static_cast<std::size_t>(row)];
        // Each limiter cell is clamped to its row's limits. The clamped value is kept in limiter_
        // and shown in the row's reload format.
        limiter_[row] = clampCell(layout_.limiterCells[row], limits.low, limits.high);
        showValue(limiterControls_[row].edit, limiter_[row], r.reloadFormat);
    }
    // Once the values and edits are in place, the derived page values, the layout and the graph
    // are refreshed in that order, and only then is reloaded emitted.
    reloadPageValues();
    layoutStep();
    invalidateGraph();
    emit reloaded();
}

void ChannelPage::reset() {
    // The processor resets the channel and mode the user saw when pressing.
    const ChannelId resetChannel = channel();
    const std::uint8_t resetMode = store_.modeIndex();
    for (int k = 0; k < kBandCount; ++k) {
        values_.qIndex[k] = kQIndexOf0_7;
        values_.frequencyIndex[k] = layout_.resetFrequencyIndex[k];
        values_.gainIndex[k] = kGainIndexOfZero;
    }
    // Writing the sent record too keeps the change sender from sending the
    // bands one by one: the reset frame does it on the processor.
    const auto setBoth = [this](int cell, float value) {
        store_.working.setCell(cell, value);
        store_.sent.setCell(cell, value);
    };
    for (int k = 0; k < kBandCount; ++k) {
        values_.bandFrequency[k] = layout_.resetFrequency(k);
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
    // The sliders are set after the gains are zeroed, so every gain slider ends at position 120,
    // which is 0 dB.
    for (int k = 0; k < kBandCount; ++k) setGainSliderFromGain(k);
    // The request carries the channel and mode captured before any cell changed.
    emit channelResetRequested(resetChannel, resetMode);
    // The information prompt shows the page table's reset text after the request has been emitted.
    tell(QString::fromLatin1(table_.resetText), PromptIcon::Information);
    writeControls();
    invalidateGraph();
}

void ChannelPage::invalidateGraph() {
    // The counter grows with every redraw request, including those from reload and reset.
    ++graphInvalidations_;
    graph_->invalidateGraph();
}

void ChannelPage::finishConstruction() {
    // The constructor never calls writeControls. Here the controls are written first, then the
    // graph places its markers, and then the controls are given their names.
    writeControls();
    graph_->initialiseMarkers();
    NameControls(*this);
}

}  // namespace velotune
