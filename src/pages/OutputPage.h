#pragma once
// What the two output pages share beyond the band strips and the limiter:
// their crossover filters, and the "Mute" and "180" (phase) buttons. The
// Treble Output page has a high-pass filter, the Bass Output page a high-pass
// and a low-pass; everything else differs only in the page's table.

#include <QRect>

#include <array>
#include <memory>

#include "pages/ChannelPage.h"
#include "pages/CrossoverFilter.h"

namespace velotune {

class ColourButton;

struct OutputPageTable {
    ChannelId channel;
    // The controls of the layout's crossover filters, in its order.
    std::array<CrossoverTable, kMaxCrossovers> crossovers;
    QRect crossoverGroupRect;
    QRect switchGroupRect;  // "Mute-Delay"
    QRect muteRect;
    QRect phaseRect;
};

class OutputPage : public ChannelPage {
    Q_OBJECT
public:
    OutputPage(const OutputPageTable& outputTable, ParameterStore& store, UserPrompts& prompts,
               QWidget* parent = nullptr);
    ~OutputPage() override;

    void fillLists() override;
    void dragCrossoverTo(int filter, const BandPoint& point) override;
    void stepCrossoverByKey(int filter, bool up) override;

    CrossoverFilter& crossover(int filter) { return *crossovers_[static_cast<std::size_t>(filter)]; }
    int muteState() const { return muteState_; }
    ColourButton* muteButton() const { return mute_; }
    ColourButton* phaseButton() const { return phase_; }

protected:
    void appendFieldsAfterLimiter(std::vector<BoundField>& fields) override;
    void reloadPageValues() override;
    void layoutPageControls() override;

private:
    void onMuteClicked();
    void onPhaseClicked() { togglePhase(false); }
    // Flips the phase unless `refresh`, then colours and captions the button
    // for the state and writes the state into the cell.
    void togglePhase(bool refresh);
    void showMute();
    // The layout's mute and phase cells.
    int muteCell() const { return *layout().muteCell; }
    int phaseCell() const { return layout().phaseLocationCell; }

    int crossoverCount() const;

    const OutputPageTable& outputTable_;
    std::array<std::unique_ptr<CrossoverFilter>, kMaxCrossovers> crossovers_;
    ColourButton* mute_ = nullptr;
    ColourButton* phase_ = nullptr;
    int muteState_ = 0;
    int phaseState_ = 0;
};

class TrebleOutputPage : public OutputPage {
    Q_OBJECT
public:
    TrebleOutputPage(ParameterStore& store, UserPrompts& prompts, QWidget* parent = nullptr);
};

class BassOutputPage : public OutputPage {
    Q_OBJECT
public:
    BassOutputPage(ParameterStore& store, UserPrompts& prompts, QWidget* parent = nullptr);
};

}  // namespace velotune
