#pragma once
// Undo and redo of the user's edits, one step per gesture: a slider drag from
// press to release, a spin click, a committed edit, a button click, a list
// choice, a marker drag, Reset, and (restoring the stored modes too) Recall,
// Import and Upload.
//
// A step keeps only what its gesture changed: each changed cell of the
// working record (and, for the steps that restore the stored modes, of the
// four modes) with its value before and after, and the selected mode. Undo
// and redo write those cells back where the record differs from them, so
// the change sender transmits exactly those, and then let the window show
// the record again (the page reloads from it). The history keeps the last
// kStepLimit steps; older ones are dropped.
//
// Gestures are keyed by their source (the slider, the spin, the graph): a
// gesture joins the open one of the same source and closes the open one of
// another source first, so a press whose release never came cannot swallow
// later edits.
//
// Thread contract: window thread only.

#include <QObject>
#include <QString>
#include <QUndoStack>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "model/ParameterStore.h"

namespace velotune {

class EditHistory : public QObject {
    Q_OBJECT
public:
    // A step of an ordinary edit takes a few hundred bytes: a day's editing
    // fits in well under a megabyte.
    static constexpr int kStepLimit = 1000;

    explicit EditHistory(ParameterStore& store, QObject* parent = nullptr);
    ~EditHistory() override;

    // Runs after an undo or redo has written its cells: the window shows them.
    void setRefresh(std::function<void()> refresh) { refresh_ = std::move(refresh); }

    // Opens (or joins) the gesture of `source`. With `wholeBank` the step also
    // restores the four stored modes and the selected mode.
    void begin(const void* source, const QString& name, bool wholeBank = false);
    // Closes one level of the gesture of `source`; at the outermost level a
    // gesture that changed anything becomes a step.
    void end(const void* source);
    // Closes whatever gesture is open.
    void closeOpen();

    QUndoStack& stack() { return stack_; }
    bool canUndo() const { return stack_.canUndo(); }
    bool canRedo() const { return stack_.canRedo(); }
    void undo();
    void redo();

private:
    // The records as a gesture found them.
    struct Snapshot {
        CellValues working{};
        std::optional<ModeBankValues> bank;
        std::uint8_t modeIndex = 1;
    };
    // One cell a step changed: of the working record (record kWorking) or
    // of stored mode `record`.
    struct CellChange {
        static constexpr std::uint8_t kWorking = 0xFF;
        std::uint8_t record;
        std::uint8_t cell;
        std::uint32_t before;
        std::uint32_t after;
    };
    struct Change {
        std::vector<CellChange> cells;
        std::optional<std::pair<std::uint8_t, std::uint8_t>> modeIndex;  // before, after
        bool empty() const { return cells.empty() && !modeIndex; }
    };
    class Step;

    Snapshot take(bool wholeBank) const;
    Change changeSince(const Snapshot& before) const;
    // Writes the values of one side of `change`: its before (undo) or after (redo).
    void apply(const Change& change, bool after);

    ParameterStore& store_;
    QUndoStack stack_;
    std::function<void()> refresh_;
    const void* openSource_ = nullptr;
    int depth_ = 0;
    QString openName_;
    Snapshot before_;
};

// Opens the gesture of `source` for the lifetime of the scope.
class EditStep {
public:
    EditStep(EditHistory* history, const void* source, const QString& name, bool wholeBank = false)
        : history_(history), source_(source) {
        if (history_) history_->begin(source_, name, wholeBank);
    }
    ~EditStep() {
        if (history_) history_->end(source_);
    }
    EditStep(const EditStep&) = delete;
    EditStep& operator=(const EditStep&) = delete;

private:
    EditHistory* history_;
    const void* source_;
};

}  // namespace velotune
