/*
 * Records each gesture as before and after snapshots of the parameter store and turns a gesture
 * that changed something into an undo step. begin takes the before snapshot at the outermost level
 * for a source. end takes the after snapshot and pushes a Step only if some value's bits differ.
 * Step's undo and redo call apply, which writes the differing cells back and then calls the
 * refresh hook. undo and redo first close any open gesture, so the stack never moves under a
 * half-made step.
 */
#include "view/EditHistory.h"

#include <QUndoCommand>

#include <bit>
#include <utility>

namespace velotune {

class EditHistory::Step : public QUndoCommand {
public:
    Step(EditHistory& history, const QString& name, Snapshot before, Snapshot after)
        : QUndoCommand(name), history_(history), before_(std::move(before)), after_(std::move(after)) {}

    void undo() override { history_.apply(before_); }
    void redo() override {
        // Pushing the step runs redo at once: the edit is already made.
        if (first_) {
            first_ = false;
            return;
        }
        history_.apply(after_);
    }

private:
    EditHistory& history_;
    Snapshot before_;
    Snapshot after_;
    // Stays set until the immediate redo of the push has been skipped.
    bool first_ = true;
};

EditHistory::EditHistory(ParameterStore& store, QObject* parent) : QObject(parent), store_(store) {}

EditHistory::~EditHistory() = default;

EditHistory::Snapshot EditHistory::take(bool wholeBank) const {
    Snapshot s;
    s.working = store_.working.values();
    // The bank is copied only for whole-bank gestures; whether it is present later tells end and
    // apply which kind of step this is.
    if (wholeBank) s.bank = store_.bankValues();
    s.modeIndex = store_.modeIndex();
    return s;
}

void EditHistory::begin(const void* source, const QString& name, bool wholeBank) {
    // A nested begin from the same source only deepens the count; the before snapshot stays the
    // one taken at the outermost begin.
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
    // An end with nothing open, or from a source other than the open one, is ignored.
    if (depth_ == 0 || source != openSource_) return;
    if (--depth_ > 0) return;
    const bool wholeBank = before_.bank.has_value();
    Snapshot after = take(wholeBank);
    openSource_ = nullptr;
    const auto same = [](const CellValues& a, const CellValues& b) {
        for (int n = 0; n < kCellCount; ++n)
            if (std::bit_cast<std::uint32_t>(a[n]) != std::bit_cast<std::uint32_t>(b[n])) return false;
        return true;
    };
    // The mode index counts only for whole-bank steps, because apply restores it only together
    // with a bank.
    bool changed = !same(before_.working, after.working) || (wholeBank && before_.modeIndex != after.modeIndex);
    if (wholeBank)
        for (int k = 0; k < kModeCount && !changed; ++k) changed = !same((*before_.bank)[k], (*after.bank)[k]);
    // A gesture that left everything as it was pushes nothing, so a click that changes no value
    // adds no undo step.
    if (changed) stack_.push(new Step(*this, openName_, std::move(before_), std::move(after)));
}

void EditHistory::closeOpen() {
    if (depth_ == 0) return;
    // Forcing the depth to 1 makes the next end the outermost one, however much nesting is still
    // open.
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

void EditHistory::apply(const Snapshot& snapshot) {
    // Only the cells that differ are written, so only they are sent again.
    for (int n = 0; n < kCellCount; ++n) {
        const auto bits = std::bit_cast<std::uint32_t>(snapshot.working[n]);
        if (store_.working.bits(n) != bits) store_.working.setBits(n, bits);
    }
    if (snapshot.bank) {
        // The bank and the mode index are restored only when the snapshot carries a bank; a
        // working-only step leaves both as they are.
        store_.setBankValues(*snapshot.bank);
        store_.setModeIndex(snapshot.modeIndex);
    }
    // The refresh runs after every cell has been written, so the window redraws once per undo or
    // redo.
    if (refresh_) refresh_();
}

}  // namespace velotune
