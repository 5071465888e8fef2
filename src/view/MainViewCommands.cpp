// The main view's command table: every menu command with what runs it and
// when it is available. A new command is one row here and its handler.

#include <array>

#include "view/MainView.h"
#include "view/PortDialog.h"
#include "widgets/EditHistory.h"

namespace velotune {

std::span<const MainView::CommandRow> MainView::CommandTable() {
    using V = MainView;
    // Enabled-when: null is always. Export only reads the stored modes, the
    // equaliser export and the response only the working set, and About
    // touches nothing; every other command writes frames or changes what a
    // running sequence sends, so it waits while one runs.
    static constexpr std::array kRows{
        CommandRow{Command::Connect, &V::connectDevice, &V::idle, &V::linkConnected},
        CommandRow{Command::Disconnect, &V::disconnectDevice, &V::idle, &V::linkDisconnected},
        CommandRow{Command::Port, &V::choosePort, &V::canChoosePort, nullptr},
        CommandRow{Command::Undo, &V::undo, &V::canUndo, nullptr},
        CommandRow{Command::Redo, &V::redo, &V::canRedo, nullptr},
        CommandRow{Command::SaveToMode1, &V::saveTo, &V::idle, &V::modeSavedTo},
        CommandRow{Command::SaveToMode2, &V::saveTo, &V::idle, &V::modeSavedTo},
        CommandRow{Command::SaveToMode3, &V::saveTo, &V::idle, &V::modeSavedTo},
        CommandRow{Command::SaveToMode4, &V::saveTo, &V::idle, &V::modeSavedTo},
        CommandRow{Command::RecallMode1, &V::recall, &V::idle, &V::modeSelected},
        CommandRow{Command::RecallMode2, &V::recall, &V::idle, &V::modeSelected},
        CommandRow{Command::RecallMode3, &V::recall, &V::idle, &V::modeSelected},
        CommandRow{Command::RecallMode4, &V::recall, &V::idle, &V::modeSelected},
        CommandRow{Command::Export, &V::exportPresets, nullptr, nullptr},
        CommandRow{Command::Import, &V::importPresets, &V::idle, nullptr},
        CommandRow{Command::Download, &V::download, &V::idle, nullptr},
        CommandRow{Command::Upload, &V::upload, &V::idle, nullptr},
        CommandRow{Command::ImportEq, &V::importEq, &V::idle, nullptr},
        CommandRow{Command::FitEq, &V::fitEqToMeasurement, &V::idle, nullptr},
        // Measuring plays and records only; it never writes to the processor.
        CommandRow{Command::Measure, &V::measure, nullptr, nullptr},
        // Tuning writes bands live: not while a sequence runs.
        CommandRow{Command::Tune, &V::tuneByMeasurement, &V::idle, nullptr},
        CommandRow{Command::ExportEq, &V::exportEq, nullptr, nullptr},
        CommandRow{Command::SaveResponse, &V::saveResponse, nullptr, nullptr},
        CommandRow{Command::Verify, &V::verifyStored, &V::idle, nullptr},
        CommandRow{Command::About, &V::about, nullptr, nullptr},
        CommandRow{Command::Exit, &V::exit, nullptr, nullptr},
        CommandRow{Command::Help, &V::help, nullptr, nullptr},
    };
    return kRows;
}

const MainView::CommandRow* MainView::FindCommand(Command command) {
    for (const CommandRow& row : CommandTable())
        if (row.command == command) return &row;
    return nullptr;
}

bool MainView::commandEnabled(Command command) const {
    const CommandRow* row = FindCommand(command);
    return row != nullptr && (row->enabledWhen == nullptr || (this->*row->enabledWhen)());
}

bool MainView::commandChecked(Command command) const {
    const CommandRow* row = FindCommand(command);
    return row != nullptr && row->checked != nullptr && (this->*row->checked)(command);
}

void MainView::onCommand(Command command) {
    if (!commandEnabled(command)) return;
    (this->*FindCommand(command)->run)(command);
}

// ---- enabled-when and check marks --------------------------------------------

bool MainView::canUndo() const { return !busy() && history_->canUndo(); }
bool MainView::canRedo() const { return !busy() && history_->canRedo(); }
bool MainView::canChoosePort() const { return device_->ports() != nullptr && !busy() && !portDialog_; }
bool MainView::linkConnected(Command) const { return link_.connected(); }
bool MainView::linkDisconnected(Command) const { return !link_.connected(); }

bool MainView::modeSelected(Command command) const {
    return (store_.modeIndex() & ModeIndexOfBank(*command::RecallMode(command))) != 0;
}

bool MainView::modeSavedTo(Command command) const { return savedModeMarks_[*command::SaveToMode(command)]; }

// ---- the commands without a file of their own -------------------------------------

void MainView::about(Command) { emit aboutRequested(); }
void MainView::exit(Command) { emit exitRequested(); }
void MainView::help(Command) { emit helpRequested(); }
void MainView::undo(Command) { history_->undo(); }
void MainView::redo(Command) { history_->redo(); }

}  // namespace velotune
