#pragma once
// Undo and redo of the user's edits, one step per gesture: a slider drag from
// press to release, a spin click, a committed edit, a button click, a list
// choice, a marker drag, Reset, and (restoring the stored modes too) Recall,
// Import and Upload.
//
// A step is the working record as it was before the gesture and as it was
// after it. Undo and redo write back only the cells that differ from what the
// record holds now, so the change sender transmits exactly those, and then
// let the window show the record again (the page reloads from it).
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

#include "model/ParameterStore.h"

namespace velotune {

class EditHistory : public QObject {
    Q_OBJECT
public:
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
    struct Snapshot {
        CellValues working{};
        std::optional<ModeBankValues> bank;
        std::uint8_t modeIndex = 1;
    };
    class Step;

    Snapshot take(bool wholeBank) const;
    void apply(const Snapshot& snapshot);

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
