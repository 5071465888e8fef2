/*
 * Maps each main-menu command to the mode it targets or to its text name. ModeOf relies on the
 * four Save To enumerators, and likewise the four Recall ones, being declared consecutively, so a
 * command's offset from the first of its run is the mode index. CommandName returns the string
 * used to name a menu action.
 */
#include "view/Command.h"

namespace velotune {

namespace command {

namespace {

std::optional<int> ModeOf(Command c, Command first) {
    // The offset is the mode: RecallMode3 minus RecallMode1 gives 2.
    const int k = static_cast<int>(c) - static_cast<int>(first);
    // A command declared before the run gives a negative offset and one declared after it gives an
    // offset above 3; both give nullopt.
    if (k < 0 || k > 3) return std::nullopt;
    return k;
}

}  // namespace

std::optional<int> SaveToMode(Command c) { return ModeOf(c, Command::SaveToMode1); }
std::optional<int> RecallMode(Command c) { return ModeOf(c, Command::RecallMode1); }

}  // namespace command

std::string_view CommandName(Command c) {
    switch (c) {
    case Command::Connect: return "connect";
    case Command::Disconnect: return "disconnect";
    case Command::Port: return "port";
    case Command::Undo: return "undo";
    case Command::Redo: return "redo";
    case Command::SaveToMode1: return "saveToMode1";
    case Command::SaveToMode2: return "saveToMode2";
    case Command::SaveToMode3: return "saveToMode3";
    case Command::SaveToMode4: return "saveToMode4";
    case Command::RecallMode1: return "recallMode1";
    case Command::RecallMode2: return "recallMode2";
    case Command::RecallMode3: return "recallMode3";
    case Command::RecallMode4: return "recallMode4";
    case Command::Export: return "export";
    case Command::Import: return "import";
    case Command::Download: return "download";
    case Command::Upload: return "upload";
    case Command::ImportEq: return "importEq";
    case Command::FitEq: return "fitEq";
    case Command::Measure: return "measure";
    case Command::Tune: return "tune";
    case Command::ExportEq: return "exportEq";
    case Command::SaveResponse: return "saveResponse";
    case Command::Verify: return "verify";
    case Command::About: return "about";
    case Command::Exit: return "exit";
    case Command::Help: return "help";
    }
    // Reached only for a value that matches no enumerator, such as one made by a cast, and yields
    // an empty name.
    return "";
}

}  // namespace velotune
