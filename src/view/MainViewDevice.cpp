// The main view's Device commands, the transfers and what the device
// controller reports: the view is its listener and shows its results.

#include <QMessageBox>
#include <QRadioButton>

#include <utility>

#include "ports/PortArgument.h"
#include "sequences/VerifyModes.h"
#include "pages/ChannelPage.h"
#include "view/ConnectReport.h"
#include "view/DownloadBox.h"
#include "view/LevelSliders.h"
#include "view/MainView.h"
#include "view/PortChoice.h"
#include "view/PortDialog.h"
#include "view/UploadBox.h"
#include "widgets/EditHistory.h"
#include "widgets/UserPrompts.h"

namespace velotune {

namespace {

const QString kAppTitle = QStringLiteral("Velotune");

}  // namespace

// ---- Device ------------------------------------------------------------------

void MainView::connectDevice(Command) { device_->connect(); }
void MainView::disconnectDevice(Command) { device_->disconnect(); }

void MainView::usePorts(const ports::SystemPorts* ports, int connectPort) {
    device_->usePorts(ports, connectPort);
}

// The dialog is not modal to the application: the window goes on, and the
// choice takes effect at the next Connect.
void MainView::choosePort(Command) {
    // Without a port list from usePorts there is nothing to choose from, so the command does
    // nothing.
    const ports::SystemPorts* ports = device_->ports();
    if (!ports) return;
    auto* dialog = new PortDialog(*ports, link_.openPortNumber(), device_->connectPort(), this);
    // The dialog deletes itself on close, and portDialog_, being a QPointer, then reads null,
    // which lets canChoosePort enable Port again.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog, ports] {
        const int port = dialog->chosenPort();
        device_->setConnectPort(port);
        // Any port is remembered as an empty string; a fixed port is remembered as its argument
        // form, looked up in the ports' map.
        RememberPortChoice(port == PortDialog::kAnyPort
                               ? QString()
                               : QString::fromStdString(ports::PortArgumentOf(port, ports->map())));
    });
    portDialog_ = dialog;
    dialog->open();
}

PortDialog* MainView::portDialog() const { return portDialog_.data(); }

void MainView::clearIndicator() {
    indicator_->setChecked(false);
    indicator_->setEnabled(false);
}

void MainView::deviceStatus(const std::string& text) { emit statusMessage(QString::fromStdString(text)); }

// setBusyUi asks the controller whether a Connect runs, so editing is locked at the start of a
// sequence and freed at its end.
void MainView::sequenceStarted() { setBusyUi(); }

void MainView::sequenceEnded() {
    setBusyUi();
    // Emitted only after the controls are unlocked, so a listener finds the view usable again.
    emit sequenceFinished();
}

void MainView::connectFinished(const engine::ConnectResult& result) {
    // A Connect that finds the link already open lights the indicator too. deviceConnected is
    // emitted only for a fresh connection, with the path of the attempt on the answering port; if
    // no attempt matches that port, no signal is emitted.
    if (result.connected || result.alreadyConnected) {
        indicator_->setEnabled(true);
        indicator_->setChecked(true);
        if (result.connected) {
            for (const engine::PortAttempt& attempt : result.attempts)
                if (attempt.port == result.port)
                    emit deviceConnected(result.port, QString::fromStdString(attempt.path));
        }
        return;
    }
    prompts_.message(QStringLiteral("Tip"), ConnectFailureText(result), PromptIcon::Warning);
}

void MainView::disconnected() {
    clearIndicator();
    emit deviceDisconnected(false);
}

void MainView::portLost(bool wasConnected) {
    clearIndicator();
    // A lost port ends any upload box, and deviceDisconnected(true) goes out only if the link had
    // been connected.
    closeUploadBox();
    if (wasConnected) emit deviceDisconnected(true);
}

// ---- Control: transfers ------------------------------------------------------

void MainView::download(Command) {
    // Without a link, no box is shown and nothing is sent.
    if (!link_.connected()) return;
    auto* box = new DownloadBox(engine::Link::kDownloadFrameCount, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    downloadBox_ = box;
    box->show();
    // What the processor should hold afterwards, for a verify.
    device_->download(store_.bankValues());
}

void MainView::downloadProgress(int sent, int total) {
    if (!downloadBox_) return;
    downloadBox_->setMaximum(total);
    downloadBox_->setValue(sent);
}

void MainView::downloadFinished(const engine::DownloadReport& report, const ModeBankValues& sent) {
    // The box's verify choice is read before the box is closed, since a closed box deletes itself.
    const bool verifyAfter = downloadBox_ && downloadBox_->verifyAfter();
    if (downloadBox_) downloadBox_->close();
    switch (report.result) {
    case engine::DownloadResult::Finished:
    case engine::DownloadResult::PortLost:
        // A lost port still counts as success when every frame went out; otherwise the report's
        // own description is shown as a warning.
        if (report.complete()) {
            prompts_.message(kAppTitle, QStringLiteral("Download Finished!"));
            // Verify compares with `sent`, the values handed to the download when it started, not
            // with what the store holds now.
            if (verifyAfter) verify(sent);
        } else {
            prompts_.message(kAppTitle, QString::fromStdString(engine::DescribeDownloadReport(report)),
                             PromptIcon::Warning);
        }
        return;
    case engine::DownloadResult::NotConnected:
    case engine::DownloadResult::Stopped: return;  // nothing was begun, or the window is closing
    }
}

void MainView::verifyStored(Command) { verify(store_.bankValues()); }

void MainView::verify(const ModeBankValues& expected) {
    // Both downloadFinished and the Verify command land here; without a link, only a warning is
    // shown.
    if (!link_.connected()) {
        prompts_.message(kAppTitle, QStringLiteral("Verify needs a connected processor."),
                         PromptIcon::Warning);
        return;
    }
    // A waiting Upload is over; what did arrive of it is one step.
    if (device_->abandonUpload()) history_->end(&uploadGesture_);
    emit statusMessage(QStringLiteral("Verifying..."));
    device_->verify(expected);
}

void MainView::verifyFinished(const sequences::VerifyOutcome& outcome) {
    // An upload that did not complete gives no comparison, only the failure with the upload's
    // description.
    if (!outcome.upload.complete()) {
        prompts_.message(kAppTitle,
                         QStringLiteral("Verify failed: ") +
                             QString::fromStdString(sequences::DescribeUploadOutcome(outcome.upload)) +
                             QStringLiteral("."),
                         PromptIcon::Warning);
        return;
    }
    prompts_.showReport(QStringLiteral("Verify"),
                        QString::fromStdString(sequences::VerifyReportText(outcome.differences)),
                        outcome.differences.empty() ? PromptIcon::Information : PromptIcon::Warning);
}

void MainView::upload(Command) {
    // The step is keyed by uploadGesture_'s address; the stall handler, a Verify and both outcomes
    // of uploadFinished close it with the same key.
    history_->begin(&uploadGesture_, QStringLiteral("Upload"), true);
    // This snapshot is used to put the stored modes back if the line damages a reply.
    bankBeforeUpload_ = store_.bankValues();
    device_->upload();
}

void MainView::uploadStarted() {
    // At most one upload box is up at a time: a second start while one is showing adds nothing.
    if (uploadBox_) return;
    auto* box = new UploadBox(link_, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &UploadBox::stalled, this, [this] {
        device_->abandonUpload();
        closeUploadBox();
        history_->end(&uploadGesture_);  // what did arrive is one step
        prompts_.message(kAppTitle,
                         QStringLiteral("Upload stopped: the processor sent nothing for %1 s.")
                             .arg(link_.uploadSilenceLimit().count() / 1000.0),
                         PromptIcon::Warning);
    });
    uploadBox_ = box;
    box->open();
}

void MainView::uploadFinished(int received, int damaged) {
    if (damaged > 0) {
        // A reply the line damaged was dropped: the upload is not the
        // processor's modes, so none of it is kept.
        store_.setBankValues(bankBeforeUpload_);
        history_->end(&uploadGesture_);
        closeUploadBox();
        const sequences::UploadOutcome outcome{sequences::UploadOutcome::Kind::Incomplete, received, damaged};
        prompts_.message(kAppTitle,
                         QString::fromStdString(sequences::DescribeUploadOutcome(outcome)) +
                             QStringLiteral("; nothing written."),
                         PromptIcon::Warning);
        return;
    }
    store_.takeUploadedMode1();
    // Zero is Mode1, the origin the view keeps after an Upload.
    workingOrigin_ = 0;
    // The sliders take the new level cells before the undo step closes.
    levels_->setFromCells();
    history_->end(&uploadGesture_);
    // Every channel's page reloads, not only the one on show, since the upload reaches all three
    // channels.
    for (int c = 0; c < kChannelCount; ++c) postReload(static_cast<ChannelId>(c));
    closeUploadBox();
    // A short upload keeps what arrived, and the warning says the settings that did not arrive
    // keep their earlier values.
    if (received < engine::Link::kUploadSettingCount) {
        const sequences::UploadOutcome outcome{sequences::UploadOutcome::Kind::Incomplete, received};
        prompts_.message(kAppTitle,
                         QString::fromStdString(sequences::DescribeUploadOutcome(outcome)) +
                             QStringLiteral("; the missing ones keep their previous values."),
                         PromptIcon::Warning);
    }
}

void MainView::portReopened() {
    emit statusMessage(QStringLiteral("Reconnected to COM%1: the server had closed the idle connection.")
                           .arg(link_.openPortNumber()));
}

void MainView::closeUploadBox() {
    // The box is closed through done with Ok; the QPointer makes this do nothing once the box is
    // gone.
    if (uploadBox_) uploadBox_->done(QMessageBox::Ok);
}

}  // namespace velotune
