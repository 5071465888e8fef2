#pragma once
// The main control view: the three level sliders, the "Connection"
// indicator, the channel tab control with its three pages, and the menu
// commands (Connect, Save To, Recall, Export, ...), dispatched through one
// table of {command, handler, enabled-when} (MainViewCommands.cpp).
//
// The device work runs in a DeviceController; the view is its listener
// (MainViewDevice.cpp) and shows what it reports. The members are defined by
// job: MainView.cpp builds the view and its tabs; MainViewCommands.cpp holds
// the command table; MainViewDevice.cpp the Device commands, the transfers
// and the link's notices; MainViewModes.cpp Save To, Recall and the preset
// file; MainViewEq.cpp and MainViewFit.cpp the equaliser files, the response
// and the fit.
//
// Thread contract. Every member function runs on the window thread. The
// controller's worker and the link's threads reach the view only through
// calls posted to it (EventMailbox, WindowCallEvent); they never touch a
// widget, and the window never waits on the line.

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "device/DeviceController.h"
#include "engine/Link.h"
#include "model/ParameterStore.h"
#include "view/Command.h"
#include "view/EventMailbox.h"
#include "view/MeasurementShelf.h"

class QLineEdit;
class QMessageBox;
class QRadioButton;
class QSlider;
class QTabBar;

namespace velotune {

class ChannelPage;
class DownloadBox;
class EditHistory;
class FitEqDialog;
class LevelSliders;
class MeasureDialog;
namespace audio {
class DuplexAudio;
}
class PortDialog;
class UserPrompts;
namespace eq {
struct CellWrite;
}

class MainView : public QWidget, private DeviceListener {
    Q_OBJECT
public:
    // The form's size in pixels.
    static constexpr int kFormWidth = 1239;
    static constexpr int kFormHeight = 639;

    MainView(ParameterStore& store, engine::Link& link, UserPrompts& prompts, QWidget* parent = nullptr);
    ~MainView() override;

    // Runs a menu command. A command that is unavailable (a link sequence is
    // running that it would interleave with) is refused.
    void onCommand(Command command);
    // The menu's check mark and availability, computed when a menu opens.
    bool commandChecked(Command command) const;
    bool commandEnabled(Command command) const;

    // The Reset button of a page: writes ChannelReset for `channel` of the
    // mode `modeIndex` (both as they were when Reset was pressed) through
    // the controller, after the page has written its reset values.
    void resetChannel(ChannelId channel, std::uint8_t modeIndex);

    // Writes an equaliser import's cells (all of `channel`) into the working
    // record, all in one go, then brings along what shows them: the level
    // sliders and the channel's page (reloaded through its reload event).
    // The change sender transmits the cells like any edit.
    void applyEqWrites(const std::vector<eq::CellWrite>& writes, ChannelId channel);

    // Control > Import of a file already chosen (the command line's preset
    // file): the same messages and the same undo step.
    void importPresetFile(const QString& path);
    // Control > Import EQ... of a file already chosen (a recent file, a drop).
    void importEqFile(const QString& path);
    // A file handed over by a recent-files item or a drop: a .vtp preset is
    // imported, any other file taken as an EQ text file. Refused while a
    // transfer runs, as Import is.
    void openFile(const QString& path);

    // The ports Device > "Port..." lists (without them it is unavailable),
    // and the port Connect opens and probes: a COM number, or -1 for every
    // port, the first that answers. The ports must outlive the view.
    void usePorts(const ports::SystemPorts* ports, int connectPort);
    // The port Connect uses: a COM number, or -1 (the first that answers).
    int connectPort() const { return device_->connectPort(); }

    // True while a link sequence runs or waits to run.
    // (False once the view is being destroyed: its children may still ask.)
    bool busy() const { return device_ && device_->busy(); }
    DeviceController& device() const { return *device_; }

    ChannelPage* page(ChannelId channel) const { return pages_[static_cast<int>(channel)]; }
    QSlider* levelSlider(ChannelId channel) const;
    QLineEdit* levelEdit(ChannelId channel) const;
    QRadioButton* connectionIndicator() const { return indicator_; }
    QTabBar* tabBar() const { return tabBar_; }
    QWidget* tabControl() const { return tabControl_; }
    // The "UpLoading" and "Download" boxes while they are up, else null.
    QMessageBox* uploadBox() const;
    DownloadBox* downloadBox() const;
    // The "Port" dialog while it is up, else null.
    PortDialog* portDialog() const;
    const std::array<bool, kModeCount>& savedModeMarks() const { return savedModeMarks_; }
    // Undo and redo of the user's edits.
    EditHistory& history() const { return *history_; }
    // The Fit EQ to Measurement dialog while it is up, else null.
    FitEqDialog* fitDialog() const;
    // The Measure dialog while it is up, else null; the measurements taken
    // in this window (MainViewMeasure.cpp).
    MeasureDialog* measureDialog() const;
    const MeasurementShelf& measurements() const { return *measurements_; }
    // The sound card the Measure dialog plays and records through, and the
    // device names it lists: PortAudio's unless set (a stand-in in tests).
    void useAudio(std::shared_ptr<audio::DuplexAudio> audio,
                  std::function<std::vector<std::string>()> listDevices);
    // The stored mode (0..3) the working set was last loaded from or saved
    // into: Mode1 at start and after Upload or Import, k after Recall k or
    // Save To k. Undo does not move it: after undoing a Recall the working
    // set simply differs from the recalled mode.
    int workingOrigin() const { return workingOrigin_; }

signals:
    // Text for the status bar's message pane; empty: back to the idle text.
    void statusMessage(const QString& text);
    // A link sequence has ended and its result has been shown.
    void sequenceFinished();
    // Connect found the processor at COM`port` (`path`).
    void deviceConnected(int port, const QString& path);
    // The connection has ended: by Disconnect, or because the port went away.
    void deviceDisconnected(bool portLost);
    // Help > About was chosen.
    void aboutRequested();
    // Device > Exit, Help > Velotune Help: the window's own business.
    void exitRequested();
    void helpRequested();

protected:
    bool event(QEvent* e) override;

private:
    // One row of the command table: the command, what runs it, and when it
    // is available (null: always). `checked` gives its check mark, if any.
    struct CommandRow {
        Command command;
        void (MainView::*run)(Command);
        bool (MainView::*enabledWhen)() const;
        bool (MainView::*checked)(Command) const;
    };
    static std::span<const CommandRow> CommandTable();
    static const CommandRow* FindCommand(Command command);

    void createTabControl();
    void onTabChanged(int index);
    void showChannel(ChannelId channel);
    void postReload(ChannelId channel);
    void setBusyUi();

    // ---- enabled-when and check marks (MainViewCommands.cpp) ----
    bool idle() const { return !busy(); }
    bool canUndo() const;
    bool canRedo() const;
    bool canChoosePort() const;
    bool linkConnected(Command) const;
    bool linkDisconnected(Command) const;
    bool modeSelected(Command command) const;
    bool modeSavedTo(Command command) const;

    // ---- handlers ----
    void about(Command);
    void exit(Command);
    void help(Command);
    void undo(Command);
    void redo(Command);
    // Device (MainViewDevice.cpp)
    void connectDevice(Command);
    void disconnectDevice(Command);
    void choosePort(Command);
    void download(Command);
    void upload(Command);
    void verifyStored(Command);
    // Uploads into a scratch bank and compares it with `expected`.
    void verify(const ModeBankValues& expected);
    void clearIndicator();
    void closeUploadBox();
    // Modes and the preset file (MainViewModes.cpp)
    void saveTo(Command command);
    void recall(Command command);
    void exportPresets(Command);
    void importPresets(Command);
    // Control > Import EQ..., Export EQ..., Save Response... on the page on
    // show (MainViewEq.cpp).
    void importEq(Command);
    void exportEq(Command);
    void saveResponse(Command);
    // Control > Fit EQ to Measurement...: a file, then the dialog (window
    // modal, not blocking) whose Apply is one undo step (MainViewFit.cpp).
    void fitEqToMeasurement(Command);
    // Control > "Measure...": the dialog (not modal); each measurement it
    // takes is kept and drawn over the pages' graphs (MainViewMeasure.cpp).
    void measure(Command);
    // Control > Tune by Measurement... (TuneDialog) on the page on show
    // (TuneCommand.cpp).
    void tuneByMeasurement(Command);
    void keepMeasurement(const measure::Measurement& m);

    // ---- DeviceListener (MainViewDevice.cpp) ----
    void deviceStatus(const std::string& text) override;
    void sequenceStarted() override;
    void sequenceEnded() override;
    void connectFinished(const engine::ConnectResult& result) override;
    void disconnected() override;
    void portLost(bool wasConnected) override;
    void downloadProgress(int sent, int total) override;
    void downloadFinished(const engine::DownloadReport& report, const ModeBankValues& sent) override;
    void verifyFinished(const sequences::VerifyOutcome& outcome) override;
    void uploadStarted() override;
    void uploadFinished(int received, int damaged) override;
    void portReopened() override;

    ParameterStore& store_;
    engine::Link& link_;
    UserPrompts& prompts_;
    EventMailboxPtr mailbox_;
    EditHistory* history_ = nullptr;
    // The undo step of an upload opens with its request and closes when the
    // processor's modes are in.
    const int uploadGesture_ = 0;

    LevelSliders* levels_ = nullptr;
    QRadioButton* indicator_ = nullptr;
    QWidget* tabControl_ = nullptr;
    QTabBar* tabBar_ = nullptr;
    std::array<ChannelPage*, kChannelCount> pages_{};
    QPointer<QMessageBox> uploadBox_;
    QPointer<DownloadBox> downloadBox_;
    QPointer<FitEqDialog> fitDialog_;
    QPointer<PortDialog> portDialog_;
    QPointer<MeasureDialog> measureDialog_;
    std::unique_ptr<MeasurementShelf> measurements_ = std::make_unique<MeasurementShelf>();
    std::shared_ptr<audio::DuplexAudio> audio_;
    std::function<std::vector<std::string>()> listAudioDevices_;

    std::array<bool, kModeCount> savedModeMarks_{true, false, false, false};
    int workingOrigin_ = 0;
    // The stored modes as they were when an upload began: an upload that the
    // line damaged puts them back, so nothing of it is written.
    ModeBankValues bankBeforeUpload_{};

    std::unique_ptr<DeviceController> device_;  // stopped first in the destructor
};

}  // namespace velotune
