#pragma once
// The commands of the main menu. The menu, the view's command table and the
// tests name a command by this enum; CommandName gives the text that names
// it where a string is needed (the menu action's object name).

#include <optional>
#include <string_view>

namespace velotune {

enum class Command {
    Connect,
    Disconnect,
    Port,
    Undo,
    Redo,
    SaveToMode1,
    SaveToMode2,
    SaveToMode3,
    SaveToMode4,
    RecallMode1,
    RecallMode2,
    RecallMode3,
    RecallMode4,
    Export,
    Import,
    Download,
    Upload,
    ImportEq,
    FitEq,
    Measure,
    Tune,
    ExportEq,
    SaveResponse,
    Verify,
    About,
    Exit,
    Help,
};

namespace command {

// Save To and Recall of mode k (0..3).
constexpr Command SaveTo(int k) { return static_cast<Command>(static_cast<int>(Command::SaveToMode1) + k); }
constexpr Command Recall(int k) { return static_cast<Command>(static_cast<int>(Command::RecallMode1) + k); }

// The mode a Save To or Recall command is for, or nullopt for any other command.
std::optional<int> SaveToMode(Command c);
std::optional<int> RecallMode(Command c);

}  // namespace command

// "connect", "saveToMode2", "fitEq", ...
std::string_view CommandName(Command c);

}  // namespace velotune
