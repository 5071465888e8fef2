/*
 * One crossover filter's controls, created on its output page, all editing the same
 * CrossoverValues entry and the same layout cells. There are four inputs: slider, arrows, edit
 * commit and type list. Each handler first calls readControls, then sets the values, writes the
 * cell with editCell and brings the other controls into line. It finishes by selecting the
 * filter's graph row. The page calls fillList, reloadFrequency, reloadType and layout to push the
 * stored cells back into the controls, and dragTo for graph drags.
 */
#include "pages/CrossoverFilter.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include "graph/math/ResponseMath.h"
#include "model/TypedValues.h"
#include "model/ValueFormat.h"
#include "pages/ChannelPage.h"
#include "widgets/SpinButtons.h"

namespace velotune {

namespace {
// Slider positions are whole hertz across the crossover frequency limits.
constexpr auto kSliderLow = static_cast<int>(kCrossoverFrequencyLimits.low);
constexpr auto kSliderHigh = static_cast<int>(kCrossoverFrequencyLimits.high);
// The slider snaps to the table's entries up to 20000 Hz.
constexpr std::size_t kSliderSnapCount = kFrequencyIndex20kHz + 1;
}  // namespace

// cells_ dereferences the layout's crossover entry for table.filter, so the channel's layout must
// have this filter.
CrossoverFilter::CrossoverFilter(ChannelPage& page, const CrossoverTable& table)
    : QObject(&page), page_(page), table_(table), cells_(*page.layout().crossover(table.filter)) {
    const QString name = QLatin1String(table_.name);
    caption_ = page_.makeLabel(QLatin1String(table_.caption), name + QStringLiteral("Caption"));
    slider_ = page_.makeSlider(Qt::Horizontal, name + QStringLiteral("Slider"));
    slider_->setRange(kSliderLow, kSliderHigh);
    edit_ = page_.makeEdit(name + QStringLiteral("Edit"));
    spin_ = page_.makeSpin(name + QStringLiteral("Spin"));
    typeCaption_ = page_.makeLabel(QStringLiteral("Type"), name + QStringLiteral("TypeCaption"));
    list_ = new QComboBox(&page_);
    list_->setObjectName(name + QStringLiteral("TypeList"));

    // These starting values hold until a reload: for the treble high-pass, index 275 at 2000 Hz.
    CrossoverValues& v = values();
    v.frequency = table_.initialFrequency;
    v.frequencyIndex = table_.initialIndex;

    // Filter 0 is the high-pass and 1 the low-pass. The label passed with every edit below names
    // which filter it was.
    const QString filter = table_.filter == 0 ? QStringLiteral("High-Pass") : QStringLiteral("Low-Pass");
    const QString frequency = filter + QStringLiteral(" Frequency");
    page_.connectSlider(slider_, frequency, [this](int p) { onSlider(p); });
    connect(spin_, &SpinButtons::stepped, this,
            [this, frequency](int d) { page_.asStep(spin_, frequency, [&] { onStep(d); }); });
    page_.addCommit(edit_, frequency, [this] { commit(); });
    connect(list_, &QComboBox::activated, this, [this, type = filter + QStringLiteral(" Type")](int item) {
        page_.asStep(list_, type, [&] { onTypeChosen(item); });
    });
}

CrossoverValues& CrossoverFilter::values() {
    // The values are indexed by filter number, matching the header's 0 = high-pass and 1 =
    // low-pass.
    return page_.values().crossovers[static_cast<std::size_t>(table_.filter)];
}

float* CrossoverFilter::frequencyMember() { return &values().frequency; }

void CrossoverFilter::select() {
    // The low-pass row directly follows the high-pass row, so filter 1 selects kHighPassRow + 1.
    page_.values().selectedRow = kHighPassRow + table_.filter;
    page_.invalidateGraph();
}

void CrossoverFilter::onSlider(int position) {
    page_.readControls();
    CrossoverValues& v = values();
    v.frequency = static_cast<float>(position);
    // The raw position snaps to the nearest of the first kSliderSnapCount table entries. The edit
    // and the cell then hold that entry, but the slider itself is not moved to it.
    v.frequencyIndex = NearestIndex(FrequencyTable, v.frequency, kSliderSnapCount);
    v.frequency = FrequencyTable[static_cast<std::size_t>(v.frequencyIndex)];
    page_.editCell(cells_.frequency, v.frequency);
    page_.showValue(edit_, v.frequency, table_.sliderFormat);
    select();
}

void CrossoverFilter::onStep(int delta) {
    page_.readControls();
    CrossoverValues& v = values();
    // A click moves exactly one table entry, whatever the size of delta. The index is then kept
    // within the two bounding entries.
    v.frequencyIndex += delta > 0 ? 1 : -1;
    ClampIndex(v.frequencyIndex, kFrequencyIndex19_7Hz, kFrequencyIndex20_6kHz);
    v.frequency = FrequencyTable[static_cast<std::size_t>(v.frequencyIndex)];
    page_.editCell(cells_.frequency, v.frequency);
    ChannelPage::setPosition(slider_, ChannelPage::TruncatedPosition(v.frequency));
    page_.showValue(edit_, v.frequency, FormatKind::Tenths);
    select();
}

void CrossoverFilter::commit() {
    page_.readControls();
    CrossoverValues& v = values();
    // CommitCrossoverFrequency gives both the value to keep and its table index for the typed
    // frequency.
    const TableValue committed = CommitCrossoverFrequency(v.frequency);
    v.frequency = committed.value;
    v.frequencyIndex = committed.index;
    page_.editCell(cells_.frequency, v.frequency);
    ChannelPage::setPosition(slider_, ChannelPage::TruncatedPosition(v.frequency));
    page_.showValue(edit_, v.frequency, FormatKind::Whole);
    select();
}

void CrossoverFilter::onTypeChosen(int item) {
    page_.readControls();
    // The list position is turned into the stored type code. The cell holds the code, and the
    // values hold the CrossoverTypeTable entry for it.
    const int code = CrossoverCodeOfPosition(item);
    page_.editCell(cells_.type, static_cast<float>(code));
    values().type = CrossoverTypeTable[static_cast<std::size_t>(code)];
    select();
}

// The arrows' own click is used, so a key step follows the same path as a mouse click.
void CrossoverFilter::step(bool up) { spin_->click(up ? 1 : -1); }

// Graph drags skip readControls, asStep and select. The point supplies the frequency and its
// index, and the frequency is trimmed to tenths before it is stored.
void CrossoverFilter::dragTo(const BandPoint& point) {
    CrossoverValues& v = values();
    v.frequency = point.frequency;
    v.frequencyIndex = point.index;
    TrimDecimals(v.frequency, FormatKind::Tenths);
    page_.editCell(cells_.frequency, v.frequency);
    ChannelPage::setPosition(slider_, ChannelPage::TruncatedPosition(v.frequency));
    page_.showValue(edit_, v.frequency, FormatKind::Tenths);
}

void CrossoverFilter::fillList() {
    // The items are in kCrossoverTypeNames order, with kInitialCrossoverItem shown until
    // reloadType sets the stored type.
    list_->clear();
    for (const char* item : kCrossoverTypeNames) list_->addItem(QLatin1String(item));
    list_->setCurrentIndex(kInitialCrossoverItem);
}

void CrossoverFilter::reloadFrequency() {
    // The frequency cell is clamped with kBandFrequencyLimits; the edit shows the value the page's
    // reload already put in values().
    page_.clampCell(cells_.frequency, kBandFrequencyLimits.low, kBandFrequencyLimits.high);
    page_.showValue(edit_, values().frequency, FormatKind::Whole);
}

void CrossoverFilter::reloadType() {
    const float cell = page_.store().working.cell(cells_.type);
    const std::optional<int> code = CrossoverCodeOfCell(cell);
    // A cell with no valid code clears the selection (index -1).
    list_->setCurrentIndex(code ? CrossoverPositionOfCode(*code) : -1);
}

void CrossoverFilter::layout() {
    caption_->setGeometry(table_.captionRect);
    slider_->setGeometry(table_.sliderRect);
    edit_->setGeometry(table_.editRect);
    spin_->setGeometry(table_.spinRect);
    typeCaption_->setGeometry(table_.typeCaptionRect);
    list_->setGeometry(table_.listRect);
    // The range is set again before the slider is positioned from the cell's truncated frequency.
    slider_->setRange(kSliderLow, kSliderHigh);
    ChannelPage::setPosition(slider_,
                             ChannelPage::TruncatedPosition(page_.store().working.cell(cells_.frequency)));
}

}  // namespace velotune
