#pragma once
// The main control view: the channel tab control with its three pages, the
// three level sliders with their value edits, the "Connection" indicator, and
// the menu commands (Connect, Save To, Recall, Export, ...).
//
// Thread contract. Every member function runs on the window thread. The link
// sequences run on a worker thread of the view's own (SequenceWorker); the
// link's notice handler and the sequences' progress callbacks only post
// events to the view (EventMailbox) and never touch a widget.

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "link/Link.h"
#include "model/ParameterStore.h"
#include "view/EventMailbox.h"
#include "view/SequenceWorker.h"

class QLabel;
class QLineEdit;
class QMessageBox;
class QProgressDialog;
class QRadioButton;
class QSlider;
class QTabBar;

namespace velotune {

class ChannelPage;
class PortDialog;
namespace link {
class PosixPortSystem;
}
class DownloadBox;
class EditHistory;
class FitEqDialog;
class UserPrompts;
namespace eq {
struct CellWrite;
}

class CVelotuneView : public QWidget {
    Q_OBJECT
public:
    // The form's size in pixels.
    static constexpr int kFormWidth = 1239;
    static constexpr int kFormHeight = 639;

    CVelotuneView(ParameterStore& store, link::Link& link, UserPrompts& prompts,
                  QWidget* parent = nullptr);
    ~CVelotuneView() override;

    // Menu commands by id (see CommandIds.h). A command that is unavailable
    // (a link sequence is running that it would interleave with) is refused.
    void onCommand(int commandId);
    // The menu's check mark and availability, computed when a menu opens.
    bool commandChecked(int commandId) const;
    bool commandEnabled(int commandId) const;

    // The Reset button of a page: writes ChannelReset for `channel` of the
    // mode `modeIndex` (both as they were when Reset was pressed) through
    // the worker, after the page has written its reset values.
    void resetChannel(ChannelId channel, std::uint8_t modeIndex);

    // Writes an equaliser import's cells (all of `channel`) into the working
    // record, all in one go, then brings along what shows them: the level
    // sliders and the channel's page (reloaded through its reload event).
    // The change sender transmits the cells like any edit.
    void applyEqWrites(const std::vector<eq::CellWrite>& writes, ChannelId channel);

    // The ports Device > "Port..." lists (without them it is unavailable),
    // and the port Connect opens and probes: a COM number, or -1 for every
    // port, the first that answers. The ports must outlive the view.
    void usePorts(const link::PosixPortSystem* ports, int connectPort);
    // The port Connect uses: a COM number, or -1 (the first that answers).
    int connectPort() const { return connectPort_; }

    // True while a link sequence runs or waits to run.
    bool busy() const { return pendingSequences_ > 0; }

    ChannelPage* page(ChannelId channel) const { return pages_[static_cast<int>(channel)]; }
    QSlider* levelSlider(ChannelId channel) const { return levels_[static_cast<int>(channel)].slider; }
    QLineEdit* levelEdit(ChannelId channel) const { return levels_[static_cast<int>(channel)].edit; }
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

protected:
    bool event(QEvent* e) override;

private:
    struct LevelControls {
        QSlider* slider = nullptr;
        QLineEdit* edit = nullptr;
        float value = 0;  // the level as the edit shows it
        int cell = 0;
    };

    void createControls();
    void placeRow(const std::vector<std::pair<QWidget*, QRect>>& row);
    void createTabControl();
    void onTabChanged(int index);
    void showChannel(ChannelId channel);
    void postReload(ChannelId channel);

    // Slider position -> level float, working cell and all three edits.
    void applySliderPosition(ChannelId channel, int position);
    // Cell -> slider position, then position x 0.5 back into the cell and the
    // edit, even when the position did not change.
    void setSliderFromCell(ChannelId channel);
    void setSlidersFromCells();
    void showLevels();

    // Runs `work` on the worker; the function it returns runs afterwards on
    // the window thread.
    void runSequence(std::function<std::function<void()>()> work);
    void postToWindow(std::function<void()> call);
    void setBusyUi();

    void connectDevice();
    void finishConnect(const link::ConnectResult& result);
    void disconnectDevice();
    void choosePort();
    void saveTo(int k);
    void recall(int k);
    void exportPresets();
    void importPresets();
    void download();
    void finishDownload(const link::DownloadReport& report, bool verifyAfter, const ModeBankValues& sent);
    // Uploads into a scratch bank and compares it with `expected`.
    void verify(const ModeBankValues& expected);
    void upload();
    // Control > Import EQ..., Export EQ..., Save Response... on the page on show.
    void importEq();
    void exportEq();
    void saveResponse();
    // Control > Fit EQ to Measurement...: a file, then the dialog (window
    // modal, not blocking) whose Apply is one undo step.
    void fitEqToMeasurement();
    // Control > Tune by Measurement... (TuneDialog) on the page on show.
    void tuneByMeasurement();
    void handleLinkNotice();
    void clearIndicator();
    void closeUploadBox();

    ParameterStore& store_;
    link::Link& link_;
    UserPrompts& prompts_;
    EventMailboxPtr mailbox_;
    EditHistory* history_ = nullptr;
    // The undo step of an upload opens with its request and closes when the
    // processor's modes are in.
    const int uploadGesture_ = 0;

    std::array<LevelControls, kChannelCount> levels_{};
    QRadioButton* indicator_ = nullptr;
    QWidget* tabControl_ = nullptr;
    QTabBar* tabBar_ = nullptr;
    std::array<ChannelPage*, kChannelCount> pages_{};
    QPointer<QMessageBox> uploadBox_;
    QPointer<DownloadBox> downloadBox_;
    QPointer<FitEqDialog> fitDialog_;
    QPointer<PortDialog> portDialog_;
    const link::PosixPortSystem* ports_ = nullptr;
    int connectPort_ = -1;

    std::array<bool, kModeCount> savedModeMarks_{true, false, false, false};
    int workingOrigin_ = 0;
    int pendingSequences_ = 0;
    bool connecting_ = false;
    // The user asked for an upload whose end notice has not come yet; a
    // verify's upload (into a scratch bank) is not one.
    bool uploading_ = false;

    std::unique_ptr<SequenceWorker> worker_;  // stopped first in the destructor
};

}  // namespace velotune
