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

class CMyButton;

struct OutputPageTable {
    ChannelId channel;
    // The controls of the layout's crossover filters, in its order.
    std::array<CrossoverTable, kMaxCrossovers> crossovers;
    int crossoverGroupId;
    QRect crossoverGroupRect;
    int switchGroupId;  // "Mute-Delay"
    QRect switchGroupRect;
    int muteId;
    QRect muteRect;
    int phaseId;
    QRect phaseRect;
    int muteCell;
    int phaseCell;
};

class OutputPage : public ChannelPage {
    Q_OBJECT
public:
    OutputPage(const OutputPageTable& outputTable, ParameterStore& store, UserPrompts& prompts,
               QWidget* parent = nullptr);
    ~OutputPage() override;

    void fillLists() override;
    void dragCrossoverTo(int filter, const BandPoint& point) override;

    CrossoverFilter& crossover(int filter) { return *crossovers_[static_cast<std::size_t>(filter)]; }
    int muteState() const { return muteState_; }
    int phaseState() const { return phaseState_; }
    CMyButton* muteButton() const { return mute_; }
    CMyButton* phaseButton() const { return phase_; }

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

    int crossoverCount() const;

    const OutputPageTable& outputTable_;
    std::array<std::unique_ptr<CrossoverFilter>, kMaxCrossovers> crossovers_;
    CMyButton* mute_ = nullptr;
    CMyButton* phase_ = nullptr;
    int muteState_ = 0;
    int phaseState_ = 0;
};

class CTabTrebleOutDlg : public OutputPage {
    Q_OBJECT
public:
    CTabTrebleOutDlg(ParameterStore& store, UserPrompts& prompts, QWidget* parent = nullptr);
};

class CTabBassOutDlg : public OutputPage {
    Q_OBJECT
public:
    CTabBassOutDlg(ParameterStore& store, UserPrompts& prompts, QWidget* parent = nullptr);
};

}  // namespace velotune
