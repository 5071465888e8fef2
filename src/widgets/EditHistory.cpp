/*
 * Records each gesture as the difference between a snapshot taken when it opens and the store when
 * it closes, and pushes each non-empty difference onto a QUndoStack as a Step. begin and end nest
 * by source through depth_; undo and redo first close any open gesture so that it is recorded
 * before the stack moves. A Step's undo and redo call apply, which writes cells and the mode index
 * and then runs the refresh hook.
 */
#include "widgets/EditHistory.h"

#include <QUndoCommand>

#include <bit>
#include <utility>

namespace velotune {

// Holds one Change; undo writes its before side, and every redo after the first writes its after
// side.
class EditHistory::Step : public QUndoCommand {
public:
    Step(EditHistory& history, const QString& name, Change change)
        : QUndoCommand(name), history_(history), change_(std::move(change)) {}

    void undo() override { history_.apply(change_, false); }
    void redo() override {
        // Pushing the step runs redo at once: the edit is already made.
        if (first_) {
            first_ = false;
            return;
        }
        history_.apply(change_, true);
    }

private:
    EditHistory& history_;
    Change change_;
    bool first_ = true;
};

EditHistory::EditHistory(ParameterStore& store, QObject* parent) : QObject(parent), store_(store) {
    stack_.setUndoLimit(kStepLimit);
}

EditHistory::~EditHistory() = default;

EditHistory::Snapshot EditHistory::take(bool wholeBank) const {
    Snapshot s;
    s.working = store_.working.values();
    if (wholeBank) s.bank = store_.bankValues();
    s.modeIndex = store_.modeIndex();
    return s;
}

EditHistory::Change EditHistory::changeSince(const Snapshot& before) const {
    Change change;
    // Cells are compared as 32-bit patterns through bit_cast, so a cell counts as changed only
    // when its stored bits differ; each changed cell adds one CellChange with its old and new
    // bits.
    const auto compare = [&change](std::uint8_t record, const CellValues& was, const ModeRecord& now) {
        for (int n = 0; n < kCellCount; ++n) {
            const auto old = std::bit_cast<std::uint32_t>(was[n]);
            const std::uint32_t current = now.bits(n);
            if (old != current) change.cells.push_back({record, static_cast<std::uint8_t>(n), old, current});
        }
    };
    compare(CellChange::kWorking, before.working, store_.working);
    // The stored modes and the mode index are compared only when the snapshot took the bank
    // (wholeBank).
    if (before.bank) {
        for (int k = 0; k < kModeCount; ++k)
            compare(static_cast<std::uint8_t>(k), (*before.bank)[k], store_.bank[k]);
        if (before.modeIndex != store_.modeIndex()) change.modeIndex = {before.modeIndex, store_.modeIndex()};
    }
    // Up to kStepLimit steps are kept, so each one drops the vector's spare capacity.
    change.cells.shrink_to_fit();
    return change;
}

void EditHistory::begin(const void* source, const QString& name, bool wholeBank) {
    // A repeated begin of the same source only nests deeper; the snapshot stays the one taken at
    // the outermost begin.
    if (depth_ > 0 && source == openSource_) {
        ++depth_;
        return;
    }
    closeOpen();
    openSource_ = source;
    openName_ = name;
    depth_ = 1;
    before_ = take(wholeBank);
}

void EditHistory::end(const void* source) {
    // An end from a source that is not the open one is ignored, for example a release that comes
    // after another source has closed its gesture.
    if (depth_ == 0 || source != openSource_) return;
    if (--depth_ > 0) return;
    openSource_ = nullptr;
    Change change = changeSince(before_);
    // A gesture that changed nothing leaves no step. The push runs the Step's redo, and the Step
    // skips that first call.
    if (!change.empty()) stack_.push(new Step(*this, openName_, std::move(change)));
}

void EditHistory::closeOpen() {
    if (depth_ == 0) return;
    // The depth is forced to 1 so that one end closes the gesture at any nesting; a later end from
    // the interrupted source then finds depth 0 and does nothing.
    depth_ = 1;
    end(openSource_);
}

void EditHistory::undo() {
    closeOpen();
    stack_.undo();
}

void EditHistory::redo() {
    closeOpen();
    stack_.redo();
}

void EditHistory::apply(const Change& change, bool after) {
    for (const CellChange& c : change.cells) {
        const std::uint32_t bits = after ? c.after : c.before;
        // A record field is either kWorking or a mode index from 0 up to kModeCount - 1, as
        // changeSince wrote it.
        ModeRecord& record = c.record == CellChange::kWorking ? store_.working : store_.bank[c.record];
        // Only the cells that differ are written, so only they are sent again.
        if (record.bits(c.cell) != bits) record.setBits(c.cell, bits);
    }
    // The mode index is set after every cell has been written.
    if (change.modeIndex) store_.setModeIndex(after ? change.modeIndex->second : change.modeIndex->first);
    if (refresh_) refresh_();
}

}  // namespace velotune
