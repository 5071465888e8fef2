#pragma once
// Command ids of the main menu and control ids of the main view. The numbers
// are the program's historic resource numbers; tests and the menu address
// controls and commands by them.

namespace velotune {

namespace command {
inline constexpr int kConnect = 32771;
inline constexpr int kDisconnect = 32772;
inline constexpr int kSaveToMode1 = 32775;  // .. 32778 for Mode4
inline constexpr int kRecallMode1 = 32785;  // .. 32788 for Mode4
inline constexpr int kExport = 32789;
inline constexpr int kImport = 32790;
inline constexpr int kDownload = 32791;
inline constexpr int kUpload = 32792;
inline constexpr int kAbout = 57664;
inline constexpr int kUndo = 57643;
inline constexpr int kRedo = 57644;
// Control menu, after Upload: equaliser files and the response graph.
inline constexpr int kImportEq = 32800;
inline constexpr int kExportEq = 32801;
inline constexpr int kSaveResponse = 32802;
inline constexpr int kVerify = 32803;
inline constexpr int kFitEq = 32804;
// Device menu, after Disconnect: the port Connect uses.
inline constexpr int kPort = 32805;
// Control menu, after Fit EQ: measure, fit, send and measure again.
inline constexpr int kTuneByMeasurement = 32806;

constexpr int SaveTo(int k) { return kSaveToMode1 + k; }
constexpr int Recall(int k) { return kRecallMode1 + k; }
}  // namespace command

namespace control {
inline constexpr int kTabControl = 1077;
inline constexpr int kInputLevelLabel = 1196;
inline constexpr int kInputLevelSlider = 1078;
inline constexpr int kInputLevelEdit = 1002;
inline constexpr int kTrebleLevelLabel = 1193;
inline constexpr int kTrebleLevelSlider = 1071;
inline constexpr int kTrebleLevelEdit = 1001;
inline constexpr int kBassLevelLabel = 1198;
inline constexpr int kBassLevelSlider = 1073;
inline constexpr int kBassLevelEdit = 1003;
inline constexpr int kConnectionIndicator = 1415;
}  // namespace control

}  // namespace velotune
