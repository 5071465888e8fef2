/*
 * The two output pages share their code here and differ only in the OutputPageTable they are built
 * from. Each creates one CrossoverFilter per crossover in its channel's layout, plus a Mute and a
 * "180" phase button whose colour and caption show their state. muteState_ and phaseState_ mirror
 * the layout's mute and phase cells. Clicks flip a state and write it to its cell, and
 * reloadPageValues sets the states from the cells. Crossover calls from the graph and the keyboard
 * are passed to the filter with the given number.
 */
#include "pages/OutputPage.h"

#include <QGroupBox>
#include <QLineEdit>

#include <cmath>

#include "widgets/ColourButton.h"

namespace velotune {

namespace {

constexpr FormatKind kTenths = FormatKind::Tenths;
constexpr FormatKind kWhole = FormatKind::Whole;

// Face colours: grey when off, red when muted, green when the phase is inverted.
const QColor kOffColor(225, 225, 225);
const QColor kMutedColor(255, 0, 0);
const QColor kInvertedColor(192, 255, 62);

// The treble page has only a high-pass filter; the second entry stays empty and is used only if
// the layout reports two crossovers. Its slider shows tenths, and it starts at index 275, 2000 Hz.
const OutputPageTable kTrebleTable{
    ChannelId::TrebleOutput,
    {{{"highPass", "HPF(Hz)", 0, kTenths, 275, 2000.0f, QRect(790, 160, 56, 24), QRect(850, 160, 180, 24),
       QRect(1050, 160, 48, 24), QRect(1098, 160, 15, 24), QRect(790, 184, 40, 24), QRect(850, 184, 120, 24)},
      {}}},
    QRect(780, 140, 330, 72),
    QRect(1120, 5, 90, 120),
    QRect(1125, 30, 70, 24),
    QRect(1125, 70, 70, 24),
};

// The bass page has a high-pass starting at index 36, 20 Hz, and a low-pass at index 296, 3000 Hz,
// both showing whole numbers.
const OutputPageTable kBassTable{
    ChannelId::BassOutput,
    {{{"highPass", "HPF(Hz)", 0, kWhole, 36, 20.0f, QRect(790, 162, 56, 24), QRect(840, 162, 140, 24),
       QRect(980, 162, 48, 24), QRect(1028, 162, 15, 24), QRect(1050, 162, 40, 24),
       QRect(1090, 162, 110, 24)},
      {"lowPass", "LPF(Hz)", 1, kWhole, 296, 3000.0f, QRect(790, 192, 56, 24), QRect(840, 192, 140, 24),
       QRect(980, 192, 48, 24), QRect(1028, 192, 15, 24), QRect(1050, 192, 40, 24),
       QRect(1090, 192, 110, 24)}}},
    QRect(780, 140, 425, 80),
    QRect(1120, 5, 95, 100),
    QRect(1125, 30, 70, 24),
    QRect(1125, 70, 70, 24),
};

ColourButton* MakeSwitch(ChannelPage& page, const QString& caption, const QString& name) {
    auto* button = new ColourButton(caption, &page);
    button->setObjectName(name);
    return button;
}

void Colour(ColourButton* button, QColor color) {
    // Both colours alike: the face keeps its colour while the mouse is down.
    button->setOwnerDrawn(true);
    button->setPressedColor(color);
    button->setNormalColor(color);
}

}  // namespace

OutputPage::OutputPage(const OutputPageTable& outputTable, ParameterStore& store, UserPrompts& prompts,
                       QWidget* parent)
    : ChannelPage(PageTableOf(outputTable.channel), store, prompts, parent), outputTable_(outputTable) {
    makeGroup(QStringLiteral("Crossover"), QStringLiteral("crossoverGroup"))
        ->setGeometry(outputTable_.crossoverGroupRect);
    // The filter count comes from the channel's layout, and each filter is built from the table
    // entry with the same number.
    for (int f = 0; f < crossoverCount(); ++f)
        crossovers_[static_cast<std::size_t>(f)] =
            std::make_unique<CrossoverFilter>(*this, outputTable_.crossovers[static_cast<std::size_t>(f)]);
    makeGroup(QStringLiteral("Mute-Delay"), QStringLiteral("switchGroup"))
        ->setGeometry(outputTable_.switchGroupRect);
    mute_ = MakeSwitch(*this, QStringLiteral("Mute"), QStringLiteral("muteButton"));
    phase_ = MakeSwitch(*this, QStringLiteral("180"), QStringLiteral("phaseButton"));
    // Each click is wrapped in asStep with a label naming the button.
    connect(mute_, &QPushButton::clicked, this,
            [this] { asStep(mute_, QStringLiteral("Mute"), [this] { onMuteClicked(); }); });
    connect(phase_, &QPushButton::clicked, this,
            [this] { asStep(phase_, QStringLiteral("Phase"), [this] { onPhaseClicked(); }); });
    // Runs after the crossovers and switches exist.
    finishConstruction();
}

OutputPage::~OutputPage() = default;

int OutputPage::crossoverCount() const { return layout().crossoverCount(); }

void OutputPage::fillLists() {
    for (int f = 0; f < crossoverCount(); ++f) crossover(f).fillList();
}

void OutputPage::appendFieldsAfterLimiter(std::vector<BoundField>& fields) {
    for (int f = 0; f < crossoverCount(); ++f)
        fields.push_back({crossover(f).edit(), crossover(f).frequencyMember(), false});
}

void OutputPage::dragCrossoverTo(int filter, const BandPoint& point) {
    // A filter number the page lacks is ignored, as with filter 1 on the treble page.
    if (filter >= 0 && filter < crossoverCount()) crossover(filter).dragTo(point);
}

void OutputPage::stepCrossoverByKey(int filter, bool up) {
    if (filter >= 0 && filter < crossoverCount()) crossover(filter).step(up);
}

void OutputPage::showMute() { Colour(mute_, muteState_ == 1 ? kMutedColor : kOffColor); }

void OutputPage::onMuteClicked() {
    // The state flips between 0 and 1, the face is repainted, and the new state is written to the
    // mute cell.
    muteState_ = 1 - muteState_;
    showMute();
    editCell(muteCell(), static_cast<float>(muteState_));
}

void OutputPage::togglePhase(bool refresh) {
    if (!refresh) phaseState_ = 1 - phaseState_;
    Colour(phase_, phaseState_ == 1 ? kInvertedColor : kOffColor);
    phase_->setText(phaseState_ == 1 ? QStringLiteral("0") : QStringLiteral("180"));
    // This runs on refresh too, so a reload writes the 0 or 1 read from the phase cell back into
    // it.
    editCell(phaseCell(), static_cast<float>(phaseState_));
}

void OutputPage::reloadPageValues() {
    // Frequencies are reloaded first, then the phase, the types and finally the mute.
    for (int f = 0; f < crossoverCount(); ++f) crossover(f).reloadFrequency();

    // The phase cell holds 0 or 1; anything else is put right and written back.
    const float phase = std::trunc(store().working.cell(phaseCell()));
    // After truncation, 2.0 reads as inverted, while 0.6 and -1 read as normal.
    phaseState_ = phase >= 1.0f ? 1 : 0;
    togglePhase(true);

    for (int f = 0; f < crossoverCount(); ++f) crossover(f).reloadType();

    // The button follows its cell, whatever put the value there; the cell
    // itself is left as it is.
    muteState_ = MuteCellIsOn(store().working.cell(muteCell())) ? 1 : 0;
    showMute();
}

void OutputPage::layoutPageControls() {
    for (int f = 0; f < crossoverCount(); ++f) crossover(f).layout();
    mute_->setGeometry(outputTable_.muteRect);
    phase_->setGeometry(outputTable_.phaseRect);
}

// The two subclasses only choose the table.
TrebleOutputPage::TrebleOutputPage(ParameterStore& store, UserPrompts& prompts, QWidget* parent)
    : OutputPage(kTrebleTable, store, prompts, parent) {}

BassOutputPage::BassOutputPage(ParameterStore& store, UserPrompts& prompts, QWidget* parent)
    : OutputPage(kBassTable, store, prompts, parent) {}

}  // namespace velotune
