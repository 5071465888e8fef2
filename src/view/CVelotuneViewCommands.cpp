// The main view's menu commands and the link's notices.

#include <QFileInfo>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>

#include <utility>

#include "link/PortArgument.h"
#include "link/UploadSequence.h"
#include "link/VerifyModes.h"
#include "model/CellNames.h"
#include "model/PresetFile.h"
#include "pages/ChannelPage.h"
#include "view/CVelotuneView.h"
#include "view/CommandIds.h"
#include "view/ConnectReport.h"
#include "view/DownloadBox.h"
#include "view/PortChoice.h"
#include "view/PortDialog.h"
#include "view/UploadBox.h"
#include "view/ViewEvents.h"
#include "widgets/EditHistory.h"
#include "widgets/UserPrompts.h"

namespace velotune {

namespace {

const QString kAppTitle = QStringLiteral("Velotune");

// Four consecutive ids, SaveTo(0) to SaveTo(3), one per stored mode; the offset from SaveTo(0) is
// the mode number k.
bool IsSaveTo(int id) { return id >= command::SaveTo(0) && id <= command::SaveTo(3); }
bool IsRecall(int id) { return id >= command::Recall(0) && id <= command::Recall(3); }

}  // namespace

bool CVelotuneView::commandChecked(int id) const {
    if (id == command::kConnect) return link_.connected();
    if (id == command::kDisconnect) return !link_.connected();
    // Checked when the store's mode index shares a set bit with ModeIndexOfBank of that mode
    // number.
    if (IsRecall(id)) return (store_.modeIndex() & ModeIndexOfBank(id - command::Recall(0))) != 0;
    // Only the mode last saved to is marked, because saveTo clears the other marks, and Mode1 is
    // marked at start.
    if (IsSaveTo(id)) return savedModeMarks_[id - command::SaveTo(0)];
    return false;
}

bool CVelotuneView::commandEnabled(int id) const {
    // Export only reads the stored modes and About touches nothing; every
    // other command writes frames or changes what a running sequence sends.
    if (id == command::kExport || id == command::kAbout) return true;
    // Undo and redo also wait until no sequence is pending, and they need a step to act on.
    if (id == command::kUndo) return !busy() && history_->canUndo();
    if (id == command::kRedo) return !busy() && history_->canRedo();
    // Writing an equaliser file or the response only reads the working set.
    if (id == command::kExportEq || id == command::kSaveResponse) return true;
    // Port needs the ports given to usePorts and is refused while its dialog is up; portDialog_
    // turns null once the dialog deletes itself on close.
    if (id == command::kPort) return ports_ != nullptr && !busy() && !portDialog_;
    return !busy();
}

void CVelotuneView::onCommand(int id) {
    // Every command goes through commandEnabled first, so an item that was enabled when the menu
    // opened is checked again here; an unknown id that passes matches no branch and does nothing.
    if (!commandEnabled(id)) return;
    if (id == command::kConnect) return connectDevice();
    if (id == command::kDisconnect) return disconnectDevice();
    if (id == command::kPort) return choosePort();
    if (IsSaveTo(id)) return saveTo(id - command::SaveTo(0));
    if (IsRecall(id)) return recall(id - command::Recall(0));
    if (id == command::kExport) return exportPresets();
    if (id == command::kImport) return importPresets();
    if (id == command::kDownload) return download();
    if (id == command::kUpload) return upload();
    if (id == command::kUndo) return history_->undo();
    if (id == command::kRedo) return history_->redo();
    // This Verify compares the processor with the working set as it is now, unlike the verify
    // after a download, which uses the snapshot taken before the download.
    if (id == command::kVerify) return verify(store_.bankValues());
    if (id == command::kImportEq) return importEq();
    if (id == command::kFitEq) return fitEqToMeasurement();
    if (id == command::kTuneByMeasurement) return tuneByMeasurement();
    if (id == command::kExportEq) return exportEq();
    if (id == command::kSaveResponse) return saveResponse();
}

// ---- running link sequences off the window thread ---------------------------

void CVelotuneView::postToWindow(std::function<void()> call) {
    mailbox_->post(new WindowCallEvent(std::move(call)));
}

// The counter rises here on the window thread and falls only in the posted call, so busy() stays
// true from enqueue until the sequence's own follow-up has run.
void CVelotuneView::runSequence(std::function<std::function<void()>()> work) {
    ++pendingSequences_;
    setBusyUi();
    worker_->enqueue([this, work = std::move(work)] {
        // work runs on the worker thread and may return an empty function when nothing is left to
        // do on the window thread; done is then skipped.
        std::function<void()> done = work();
        postToWindow([this, done = std::move(done)] {
            --pendingSequences_;
            if (done) done();
            // setBusyUi runs after done, so a done that clears connecting_ re-enables the sliders
            // and tabs in the same call.
            setBusyUi();
            emit sequenceFinished();
        });
    });
}

void CVelotuneView::setBusyUi() {
    // A Connect ends by marking the whole working set as sent: an edit made
    // while it runs would never reach the processor, so editing waits.
    const bool editable = !connecting_;
    // Only a running Connect locks editing; other sequences leave the sliders and tabs usable and
    // hold back commands through busy() instead.
    for (const LevelControls& level : levels_) level.slider->setEnabled(editable);
    tabControl_->setEnabled(editable);
}

void CVelotuneView::resetChannel(ChannelId channel, std::uint8_t modeIndex) {
    // The reset frame is written on the worker and needs no follow-up on the window thread.
    runSequence([this, channel, modeIndex] {
        link_.writeChannelReset(channel, modeIndex);
        return std::function<void()>{};
    });
}

// ---- Device ------------------------------------------------------------------

void CVelotuneView::connectDevice() {
    // Set before runSequence so that its setBusyUi call already locks the sliders and tab control
    // for the whole Connect.
    connecting_ = true;
    // The port is captured by value, so changing the choice later cannot alter a Connect already
    // running.
    runSequence([this, onlyPort = connectPort_] {
        const link::ConnectResult result = link_.connect(
            [this](int port, const std::string& path) {
                const QString text = QStringLiteral("Trying COM%1 (%2)...")
                                         .arg(port)
                                         .arg(QString::fromStdString(path));
                postToWindow([this, text] { emit statusMessage(text); });
            },
            onlyPort);
        // The result is copied into the follow-up, which runs finishConnect on the window thread.
        return [this, result] { finishConnect(result); };
    });
}

void CVelotuneView::finishConnect(const link::ConnectResult& result) {
    connecting_ = false;
    emit statusMessage(QString());
    // A link that was already connected still lights the indicator but announces no new
    // connection.
    if (result.connected || result.alreadyConnected) {
        indicator_->setEnabled(true);
        indicator_->setChecked(true);
        if (result.connected) {
            // The path comes from the attempt at the port that answered; if no attempt matches,
            // deviceConnected is not emitted.
            for (const link::PortAttempt& attempt : result.attempts)
                if (attempt.port == result.port)
                    emit deviceConnected(result.port, QString::fromStdString(attempt.path));
        }
        return;
    }
    // Any other result counts as a failure and is explained with ConnectFailureText.
    prompts_.message(QStringLiteral("Tip"), ConnectFailureText(result), PromptIcon::Warning);
}

void CVelotuneView::disconnectDevice() {
    runSequence([this] {
        link_.disconnect();
        // The indicator is cleared only after the link has disconnected, and portLost false tells
        // listeners that the user ended the connection.
        return [this] {
            clearIndicator();
            emit deviceDisconnected(false);
        };
    });
}

void CVelotuneView::usePorts(const link::PosixPortSystem* ports, int connectPort) {
    ports_ = ports;
    connectPort_ = connectPort;
}

// The dialog is not modal to the application: the window goes on, and the
// choice takes effect at the next Connect.
void CVelotuneView::choosePort() {
    if (!ports_) return;
    auto* dialog = new PortDialog(*ports_, link_.openPortNumber(), connectPort_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Only Accept changes the choice; the kAnyPort choice is remembered as an empty string, and
    // any other as its port argument built from the ports' map.
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        connectPort_ = dialog->chosenPort();
        RememberPortChoice(connectPort_ == PortDialog::kAnyPort
                               ? QString()
                               : QString::fromStdString(link::PortArgumentOf(connectPort_, ports_->map())));
    });
    // Kept as a QPointer so that portDialog() and the Port command see null once the dialog
    // deletes itself on close.
    portDialog_ = dialog;
    dialog->open();
}

PortDialog* CVelotuneView::portDialog() const { return portDialog_.data(); }

void CVelotuneView::clearIndicator() {
    indicator_->setChecked(false);
    indicator_->setEnabled(false);
}

// ---- Control: modes ----------------------------------------------------------

void CVelotuneView::saveTo(int k) {
    // Exactly one Save To item ends up checked, the one for k.
    for (int m = 0; m < kModeCount; ++m) savedModeMarks_[m] = m == k;
    store_.saveWorkingToMode(k);
    workingOrigin_ = k;
}

void CVelotuneView::recall(int k) {
    // The recall becomes one undo step labelled with the mode's name, and it covers the store
    // change below.
    EditStep step(history_, this, QStringLiteral("Recall ") + QLatin1String(kModeNames[k]), true);
    store_.recallMode(k);
    workingOrigin_ = k;
    setSlidersFromCells();
    // The store and the sliders change at once; the recall frame for mode k is written later on
    // the worker, and the page on show is reloaded through a posted event.
    runSequence([this, k] {
        link_.writeModeRecall(k);
        return std::function<void()>{};
    });
    postReload(store_.activeChannel());
}

// ---- Control: preset file ----------------------------------------------------

void CVelotuneView::exportPresets() {
    const std::optional<QString> chosen = prompts_.chooseExportPath(
        QStringLiteral("Save file"), QStringLiteral("vtp file(*.vtp);;All files(*)"),
        QStringLiteral("MySelf.vtp"));
    // A chosen path gets the preset extension through WithPresetExtension; no choice, or no path
    // back from it, is reported as a path error.
    const std::optional<std::string> path =
        chosen ? WithPresetExtension(chosen->toStdString()) : std::nullopt;
    if (!path) {
        prompts_.message(kAppTitle, QStringLiteral("Select Path Error!"), PromptIcon::Warning);
        return;
    }
    // The save dialog asked about the name the user typed; a name that got
    // the extension appended may hit another file, which is asked about here.
    const QString target = QString::fromStdString(*path);
    // Example: the user types MySelf and the save dialog checks only that name; MySelf.vtp may
    // already exist, so replacing it is confirmed here, and a refusal ends the export as a path
    // error.
    if (target != *chosen && QFileInfo::exists(target) && !prompts_.confirmReplace(target)) {
        prompts_.message(kAppTitle, QStringLiteral("Select Path Error!"), PromptIcon::Warning);
        return;
    }
    // The file holds store_.bankValues(), the same values a menu Verify compares against.
    if (WritePresetFile(*path, store_.bankValues()))
        prompts_.message(kAppTitle, QStringLiteral("Export success"));
    else
        prompts_.message(kAppTitle, QStringLiteral("Export file error"), PromptIcon::Warning);
}

void CVelotuneView::importPresets() {
    const std::optional<QString> chosen = prompts_.chooseImportPath(
        QStringLiteral("Select File"), QStringLiteral("vtp File(*.vtp);;All File(*)"));
    // A cancelled file choice is reported as an error here, unlike Import EQ, which returns
    // quietly.
    if (!chosen) {
        prompts_.message(kAppTitle, QStringLiteral("Import file error!"), PromptIcon::Warning);
        return;
    }
    const PresetReadResult read = ReadPresetFile(chosen->toStdString());
    // A file that cannot be opened and one that opens but does not read as presets get different
    // messages; only Ok reaches the store.
    switch (read.status) {
    case PresetReadStatus::CannotOpen:
        prompts_.message(kAppTitle, QStringLiteral("Import Error"), PromptIcon::Warning);
        return;
    case PresetReadStatus::BadFile:
        prompts_.message(kAppTitle, QStringLiteral("File Error!!"), PromptIcon::Warning);
        return;
    case PresetReadStatus::Ok: break;
    }
    // The step stays open to the end of the function, so replacing the banks and taking Mode1 are
    // undone together.
    EditStep step(history_, this, QStringLiteral("Import"), true);
    store_.setBankValues(read.modes);
    store_.takeImportedMode1();
    // The imported Mode1 becomes the working set, so the origin is mode index 0, which is Mode1.
    workingOrigin_ = 0;
    setSlidersFromCells();
    postReload(store_.activeChannel());
    prompts_.message(kAppTitle, QStringLiteral("Import Success!"));
}

// ---- Control: transfers ------------------------------------------------------

void CVelotuneView::download() {
    // Without a connection, Download does nothing and shows no message.
    if (!link_.connected()) return;

    // The progress box is window modal and deletes itself on close; downloadBox_ then reads null,
    // and every later access checks for that.
    auto* box = new DownloadBox(link::Link::kDownloadFrameCount, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    downloadBox_ = box;
    box->show();

    // What the processor should hold afterwards, for a verify.
    const ModeBankValues sent = store_.bankValues();
    // The snapshot is taken before the transfer starts, so a verify afterwards compares against
    // exactly what was sent, even if edits follow.
    runSequence([this, sent] {
        // Each progress report is posted; the box may have been closed by then, so it is updated
        // only while downloadBox_ is still set.
        const link::DownloadReport report = link_.download([this](int done, int total) {
            postToWindow([this, done, total] {
                if (downloadBox_) {
                    downloadBox_->setMaximum(total);
                    downloadBox_->setValue(done);
                }
            });
        });
        return [this, report, sent] {
            // The box's verify choice is read when the transfer ends, so the user can change it
            // until then; a closed box means no verify.
            finishDownload(report, downloadBox_ && downloadBox_->verifyAfter(), sent);
        };
    });
}

void CVelotuneView::finishDownload(const link::DownloadReport& report, bool verifyAfter,
                                   const ModeBankValues& sent) {
    // The box is closed first, before any message box or verify starts.
    if (downloadBox_) downloadBox_->close();
    switch (report.result) {
    case link::DownloadResult::Finished:
    case link::DownloadResult::PortLost:
        // A lost port still counts as finished when report.complete() holds; otherwise
        // DescribeDownloadReport explains what was sent.
        if (report.complete()) {
            prompts_.message(kAppTitle, QStringLiteral("Download Finished!"));
            if (verifyAfter) verify(sent);
        } else {
            prompts_.message(kAppTitle, QString::fromStdString(link::DescribeDownloadReport(report)),
                             PromptIcon::Warning);
        }
        return;
    case link::DownloadResult::NotConnected:
    case link::DownloadResult::Stopped: return;  // nothing was begun, or the window is closing
    }
}

void CVelotuneView::verify(const ModeBankValues& expected) {
    if (!link_.connected()) {
        prompts_.message(kAppTitle, QStringLiteral("Verify needs a connected processor."), PromptIcon::Warning);
        return;
    }
    // An Upload the processor never started or finished is over: the notices
    // from here on are the verify's, whose upload must not take over Mode1.
    if (uploading_) {
        uploading_ = false;
        history_->end(&uploadGesture_);
    }
    emit statusMessage(QStringLiteral("Verifying..."));
    runSequence([this, expected] {
        // RunVerifySequence runs wholly on the worker and reports how many settings it has
        // received so far; each count becomes a posted status line out of kUploadSettingCount.
        const link::VerifyOutcome outcome = link::RunVerifySequence(link_, expected, [this](int settings) {
            const QString text =
                QStringLiteral("Verifying: %1 of %2 settings").arg(settings).arg(link::Link::kUploadSettingCount);
            postToWindow([this, text] { emit statusMessage(text); });
        });
        return [this, outcome] {
            emit statusMessage(QString());
            // An incomplete upload ends the verify with a message and no comparison report.
            if (!outcome.upload.complete()) {
                prompts_.message(kAppTitle,
                                 QStringLiteral("Verify failed: ") +
                                     QString::fromStdString(link::DescribeUploadOutcome(outcome.upload)) +
                                     QStringLiteral("."),
                                 PromptIcon::Warning);
                return;
            }
            // The report is shown as a warning when any difference was found and as information
            // when none was.
            prompts_.showReport(QStringLiteral("Verify"),
                                QString::fromStdString(link::VerifyReportText(outcome.differences)),
                                outcome.differences.empty() ? PromptIcon::Information : PromptIcon::Warning);
        };
    });
}

void CVelotuneView::upload() {
    // The upload's undo step opens here, keyed on uploadGesture_'s address, and is closed by the
    // end notice, by a stall, or by a Verify started before the end.
    uploading_ = true;
    history_->begin(&uploadGesture_, QStringLiteral("Upload"), true);
    runSequence([this] {
        // Only the request is sent on the worker; the data arrives later and is handled in
        // handleLinkNotice.
        link_.requestUpload();
        return std::function<void()>{};
    });
}

// ---- the link's notices --------------------------------------------------------

void CVelotuneView::handleLinkNotice() {
    // The worker checks again before shutting the link down, and the window checks again before
    // touching the indicator, because a Connect queued in between may have brought the link back.
    if (!link_.connected()) {
        // The open port has gone. The link is shut down through the worker,
        // after whatever sequence is running there, and only if it is still
        // down by then.
        runSequence([this] {
            if (!link_.connected()) link_.handlePortLost();
            return [this] {
                if (link_.connected()) return;
                // A notice that trails a Disconnect finds the indicator off.
                const bool wasConnected = indicator_->isChecked();
                clearIndicator();
                closeUploadBox();
                // portLost true tells listeners that the port went away rather than the user
                // disconnecting.
                if (wasConnected) emit deviceDisconnected(true);
            };
        });
        return;
    }
    // An uploadState() of 0 opens the upload box and 1 takes the finished upload; any other value
    // is ignored here.
    switch (link_.uploadState()) {
    case 0: {
        // A verify's upload goes to a scratch bank and shows no box.
        if (uploadBox_ || !uploading_) return;
        auto* box = new UploadBox(link_, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        // On a stall the upload is abandoned; the flag is cleared first so that later notices are
        // ignored.
        connect(box, &UploadBox::stalled, this, [this] {
            uploading_ = false;
            closeUploadBox();
            history_->end(&uploadGesture_);  // what did arrive is one step
            prompts_.message(kAppTitle,
                             QStringLiteral("Upload stopped: the processor sent nothing for %1 s.")
                                 .arg(link_.uploadSilenceLimit().count() / 1000.0),
                             PromptIcon::Warning);
        });
        uploadBox_ = box;
        box->open();
        return;
    }
    case 1: {
        if (!uploading_) return;
        uploading_ = false;
        // received decides below whether the user is warned: fewer than kUploadSettingCount means
        // that some settings were not replaced.
        const int received = link_.uploadSettingsReceived();
        store_.takeUploadedMode1();
        workingOrigin_ = 0;
        setSlidersFromCells();
        history_->end(&uploadGesture_);
        // Every channel page is reloaded, because the uploaded Mode1 replaces the working set for
        // all channels.
        for (int c = 0; c < kChannelCount; ++c) postReload(static_cast<ChannelId>(c));
        closeUploadBox();
        if (received < link::Link::kUploadSettingCount) {
            const link::UploadOutcome outcome{link::UploadOutcome::Kind::Incomplete, received};
            prompts_.message(kAppTitle,
                             QString::fromStdString(link::DescribeUploadOutcome(outcome)) +
                                 QStringLiteral("; the missing ones keep their previous values."),
                             PromptIcon::Warning);
        }
        return;
    }
    default: return;
    }
}

void CVelotuneView::closeUploadBox() {
    // Only a box that is still up is closed; done ends it with the result QMessageBox::Ok.
    if (uploadBox_) uploadBox_->done(QMessageBox::Ok);
}

}  // namespace velotune
