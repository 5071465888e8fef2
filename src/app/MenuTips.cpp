/*
 * Maps each menu command to the one-line tip the status bar shows for it. The per-mode Save and
 * Recall commands are recognised first through the command helpers, which give a zero-based mode
 * index; every other command is matched by a switch, and a command with no case gets an empty tip.
 */
#include "app/MenuTips.h"

namespace velotune {

QString StatusTipOf(Command command) {
    // The mode index is zero-based while the menu names modes from 1, so index 0 becomes "Mode1"
    // and index 3 "Mode4"; the Recall branch below works the same way.
    if (const std::optional<int> k = command::SaveToMode(command))
        return QStringLiteral("Copies the pages' settings into Mode%1").arg(*k + 1);
    if (const std::optional<int> k = command::RecallMode(command))
        return QStringLiteral("Loads Mode%1 into the pages and switches the processor to it").arg(*k + 1);
    // Save and Recall items have already returned above, so only fixed commands reach this switch.
    switch (command) {
    case Command::Connect: return QStringLiteral("Finds the processor on the serial port and goes live");
    case Command::Disconnect: return QStringLiteral("Lets go of the processor's port");
    case Command::Port: return QStringLiteral("Chooses the port Connect opens");
    case Command::Exit: return QStringLiteral("Closes Velotune");
    case Command::Undo: return QStringLiteral("Takes back the last change");
    case Command::Redo: return QStringLiteral("Makes the change taken back again");
    case Command::Export: return QStringLiteral("Writes the four modes to a .vtp preset file");
    case Command::Import: return QStringLiteral("Reads the four modes from a .vtp preset file");
    case Command::Download: return QStringLiteral("Sends the four modes to the processor");
    case Command::Upload: return QStringLiteral("Reads the processor's four modes into Velotune");
    case Command::ImportEq: return QStringLiteral("Sets this page's bands from an EQ text file");
    case Command::FitEq: return QStringLiteral("Fits this page's bands to a measured response");
    case Command::Measure:
        return QStringLiteral("Measures the loudspeaker through the sound card and draws it on the graph");
    case Command::Tune:
        return QStringLiteral("Measures, fits this page's bands, sends them and measures again");
    case Command::ExportEq: return QStringLiteral("Writes this page's bands to an EQ text file");
    case Command::SaveResponse: return QStringLiteral("Saves this page's response as a picture or a table");
    case Command::Verify: return QStringLiteral("Compares the processor's four modes with Velotune's");
    case Command::About: return QStringLiteral("Shows Velotune's version");
    case Command::Help: return QStringLiteral("Opens Velotune's guide");
    // Any command not named above returns an empty string.
    default: return {};
    }
}

}  // namespace velotune
