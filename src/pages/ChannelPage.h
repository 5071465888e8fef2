#pragma once
// One channel page of the main view's tab control: ten band strips (gain
// slider, gain/frequency/Q edits with their spins), the limiter strip, the
// Reset button, and the response graph below them. The three pages share this
// class; what differs between them comes from their PageTable and their
// channel's layout, and a page class adds only the controls it alone has.
//
// Every edit changes the page's member, the table index it steps from, the
// channel's working cell and the controls that show it, together. The change
// sender then finds the cell different from the sent record and transmits it.
//
// The members are defined by job: ChannelPage.cpp builds, reloads and resets
// the page; ChannelPageControls.cpp makes, shows and reads its controls;
// ChannelPageEdits.cpp holds the band and limiter editing paths;
// ChannelPageSteps.cpp the undo steps and the commits on Enter and on leaving
// an edit; ChannelPageLayout.cpp places the controls.
//
// Thread contract: window thread only. The page reads and writes the store's
// working record from the window thread; the link threads never touch it.

#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <vector>

#include "graph/math/PageValues.h"
#include "graph/view/GraphEdits.h"
#include "model/ChannelLayout.h"
#include "model/ParameterStore.h"
#include "model/TypedValues.h"
#include "model/ValueTables.h"
#include "pages/PageTable.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace velotune {

class EditHistory;
class ResponseGraph;
class SpinButtons;
class UserPrompts;
enum class PromptIcon;

class ChannelPage : public QWidget, public GraphEdits {
    Q_OBJECT
public:
    static constexpr int kWidth = 1235;
    static constexpr int kHeight = 546;

    ChannelPage(const PageTable& table, ParameterStore& store, UserPrompts& prompts,
                QWidget* parent = nullptr);
    ~ChannelPage() override;

    ChannelId channel() const { return table_.channel; }
    const PageTable& table() const { return table_; }
    const ChannelLayout& layout() const { return layout_; }

    // Rebuilds the page from the working record (clamping cells that are out
    // of range and writing the clamped value back), then lays it out. Runs
    // when the page's reload event arrives (see ReloadEvent.h).
    void reload();
    // Places the page's controls and sets its sliders from the cells; run by
    // the view once at start-up for the Input page, and by every reload.
    void layoutStep();
    // Fills the page's choice lists; the view does this once at start-up.
    virtual void fillLists() {}

    PageValues& values() { return values_; }
    const PageValues& values() const { return values_; }
    float limiterValue(int row) const { return limiter_[row]; }

    // The page's control of this object name ("band3GainSpin",
    // "limiterAttackEdit", "resetButton", ...), or null.
    QWidget* control(const QString& name) const;

    // Marks the graph part of the page for repainting.
    void invalidateGraph();
    ResponseGraph* graph() const { return graph_; }
    // How many reloads and graph invalidations have run, for tests.
    int reloadCount() const { return reloadCount_; }
    int graphInvalidations() const { return graphInvalidations_; }

    // Editing on the graph.
    void dragBandTo(int band, const BandPoint& point) override;
    void dragCrossoverTo(int filter, const BandPoint& point) override;
    void stepBandQ(int band, bool up) override;
    void stepBandByKey(int band, BandKeyStep step) override;
    void dragStarted(int marker) override;
    void dragEnded() override;

    // A value typed into the page's focused edit and not yet committed is
    // committed now, as leaving the edit would: run before the page is left.
    void commitFocusedEdit();

    // Where the page's gestures become undo steps; null: nowhere.
    void setHistory(EditHistory* history) { history_ = history; }
    EditHistory* history() const { return history_; }

    // ---- used by the page's parts (crossover filters, switches) ----------------
    // Parses every bound edit into its member in the page's order. A text that
    // is not a number, or a refused gain, is reported; the focus moves to that
    // edit and the read stops there (the members read so far keep their new
    // values). Returns false when it stopped. Changes members only.
    bool readControls();
    // Shows every bound member in the general number format.
    void writeControls();
    ParameterStore& store() { return store_; }
    void editCell(int cell, float value) { store_.editCell(cell, value); }
    // Clamps a working cell to low..high, writes a clamped value back, and
    // returns the cell's value.
    float clampCell(int cell, float low, float high);
    void showValue(QLineEdit* edit, float value, FormatKind kind);
    // Sets a slider's position without running its handler.
    static void setPosition(QSlider* slider, int position);
    // A slider position from a value: truncated toward zero; not-a-number
    // gives 0 and huge values stop at the int range (the slider clamps).
    static int TruncatedPosition(float value);

    // The page's controls, each with its object name.
    QLineEdit* makeEdit(const QString& name);
    SpinButtons* makeSpin(const QString& name);
    QSlider* makeSlider(Qt::Orientation orientation, const QString& name);
    QLabel* makeLabel(const QString& text, const QString& name);
    QGroupBox* makeGroup(const QString& title, const QString& name);
    // Enter in `edit` (or leaving it after typing) runs `commit`, one undo
    // step named `name`.
    void addCommit(QLineEdit* edit, const QString& name, std::function<void()> commit);
    // Runs an edit of `source` as (part of) one undo step named `name` (the
    // channel's name goes before it).
    void asStep(const void* source, const QString& name, const std::function<void()>& edit);
    // Runs `moved` with the slider's position on every move and on a press of
    // its thumb; a drag from press to release is one undo step.
    void connectSlider(QSlider* slider, const QString& name, std::function<void(int)> moved);

signals:
    void reloaded();
    // Reset was pressed: the processor should reset `channel` of the mode
    // that was selected then.
    void channelResetRequested(velotune::ChannelId channel, quint8 modeIndex);

protected:
    struct BoundField {
        QWidget* control;  // a QLineEdit, or a QLabel for a display
        float* member;
        bool gain;  // refused outside -24..12 where the page validates gains
    };
    // The page's own bound members, read after the band gains and after the
    // limiter respectively.
    virtual void appendFieldsAfterGains(std::vector<BoundField>&) {}
    virtual void appendFieldsAfterLimiter(std::vector<BoundField>&) {}
    // Reload and layout of the page's own controls.
    virtual void reloadPageValues() {}
    virtual void layoutPageControls() {}

    // The last step of a page class's constructor, once every value is set:
    // the edits show their members and the graph places its markers.
    void finishConstruction();

    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    struct BandStrip {
        QSlider* gainSlider = nullptr;
        QLineEdit* gainEdit = nullptr;
        SpinButtons* gainSpin = nullptr;
        QLineEdit* frequencyEdit = nullptr;
        SpinButtons* frequencySpin = nullptr;
        QLineEdit* qEdit = nullptr;
        SpinButtons* qSpin = nullptr;
        QLabel* top = nullptr;
        QLabel* bottom = nullptr;
        QLabel* number = nullptr;
    };
    struct LimiterControls {
        QLabel* caption = nullptr;
        QSlider* slider = nullptr;
        QLineEdit* edit = nullptr;
        SpinButtons* spin = nullptr;
    };

    void createBandStrips();
    void createLimiter();
    const std::vector<BoundField>& boundFields();

    int gainCell(int band) const { return layout_.gainCell(band); }
    int frequencyCell(int band) const { return layout_.frequencyCell(band); }
    int qCell(int band) const { return layout_.qCell(band); }
    void selectBand(int band);
    QString stepName(const QString& name) const;

    // Band editing paths.
    void onGainSlider(int band, int position);
    void onGainSpin(int band, int delta);
    void onFrequencySpin(int band, int delta);
    void onQSpin(int band, int delta);
    void commitGain(int band);
    void commitFrequency(int band);
    void commitQ(int band);
    // Which band value an editing path sets.
    enum class BandValue { Gain, Frequency, Q };
    // What every band path but the gain's slider, spin and drag does last: the
    // table entry becomes the member, the index the arrows step from, the
    // working cell and (for a gain) the slider's position; the edit shows it
    // as `shown` says, and the band is selected.
    void setBandValue(int band, BandValue which, TableValue entry, FormatKind shown);
    void setGainSliderFromGain(int band);
    // Limiter editing paths.
    void onLimiterSlider(int row, int position);
    void onLimiterSpin(int row, int delta);
    void commitLimiter(int row);

    void reset();
    // A message box with the application's title.
    void tell(const QString& text, PromptIcon icon);

    const PageTable& table_;
    const ChannelLayout& layout_;
    ParameterStore& store_;
    UserPrompts& prompts_;
    PageValues values_;
    std::array<float, kLimiterRows> limiter_{};

    ResponseGraph* graph_ = nullptr;
    std::array<BandStrip, kBandCount> bands_{};
    QGroupBox* limiterGroup_ = nullptr;
    std::array<LimiterControls, kLimiterRows> limiterControls_{};
    std::array<QLabel*, 3> stripCaptions_{};
    QPushButton* resetButton_ = nullptr;

    std::vector<BoundField> fields_;
    struct Commit {
        QString name;
        std::function<void()> run;
    };
    void runCommit(QLineEdit* edit, const Commit& commit);
    // Commits `edit` when it is one of the page's numeric edits and was typed into.
    void commitTypedValue(QLineEdit* edit);

    std::map<QLineEdit*, Commit> commits_;
    EditHistory* history_ = nullptr;
    bool inHandler_ = false;  // a commit or read is running: focus moves are ours
    int reloadCount_ = 0;
    int graphInvalidations_ = 0;
};

}  // namespace velotune
