/*
 * Builds the Measure dialog's form and runs its takes through a measure::Measurer, whose callbacks
 * are never acted on directly: each event is wrapped in a WindowCallEvent and posted to the
 * dialog's mailbox, then run by event() and routed by onEvent. Every take starts with a level
 * check; when Measure was pressed, levelChecked starts the sweep itself, and the progress bar
 * carries on across both stages. setRunning keeps the controls in step with whether a take is
 * running. The last measurement is kept so it can be saved as text plus an impulse WAV.
 */
#include "view/MeasureDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>
#include <utility>

#include "measure/MeasurementExport.h"
#include "measure/TakeChecks.h"
#include "view/DialogSpinBox.h"
#include "view/ViewEvents.h"
#include "widgets/UserPrompts.h"

namespace velotune {
namespace {

// The value gets one decimal, and the hyphen is replaced by a true minus sign, so -12.34 shows as
// "−12.3".
QString Db(double v) { return QString::number(v, 'f', 1).replace(QLatin1Char('-'), QChar(0x2212)); }

QString StageText(measure::Stage stage, int attempt) {
    QString text = stage == measure::Stage::LevelCheck ? QStringLiteral("Checking the level...")
                   : stage == measure::Stage::Playing  ? QStringLiteral("Playing the sweep...")
                                                       : QStringLiteral("Analysing...");
    // Attempt 1 is the first try, so attempt 3 reads "(retake 2 after a dropout)".
    if (attempt > 1) text += QStringLiteral(" (retake %1 after a dropout)").arg(attempt - 1);
    return text;
}

}  // namespace

MeasureDialog::MeasureDialog(std::shared_ptr<audio::DuplexAudio> audio,
                             std::function<std::vector<std::string>()> listDevices, UserPrompts& prompts,
                             QWidget* parent)
    : QDialog(parent), prompts_(prompts), mailbox_(std::make_shared<EventMailbox>(this)) {
    setObjectName(QStringLiteral("measureDialog"));
    setWindowTitle(QStringLiteral("Measure"));
    measurer_ = std::make_unique<measure::Measurer>(
        std::move(audio), [mailbox = mailbox_, this](const measure::MeasureEvent& e) {
            mailbox->post(new WindowCallEvent([this, e] { onEvent(e); }));
        });

    output_ = new QComboBox(this);
    input_ = new QComboBox(this);
    for (QComboBox* list : {output_, input_}) {
        // Both lists start with "default" so that a request can be made before the device list
        // arrives.
        list->addItem(QStringLiteral("default"));
        list->setMinimumContentsLength(28);
    }
    sweep_ = DialogSpinBox(this, 1, 10, 1, 5, QStringLiteral(" s"));
    level_ = DialogSpinBox(this, -60, 0, 1, -12, QStringLiteral(" dBFS"));
    averages_ = new QSpinBox(this);
    // Averages run from 1 to 8 and start at 2.
    averages_->setRange(1, 8);
    averages_->setValue(2);
    gate_ = new QCheckBox(QStringLiteral("Gate"), this);
    gateMs_ = DialogSpinBox(this, 1, 200, 1, 5, QStringLiteral(" ms"));
    // The gate length starts disabled and follows the Gate box through toggled; setRunning applies
    // the same rule while a take runs.
    gateMs_->setEnabled(false);
    connect(gate_, &QCheckBox::toggled, gateMs_, &QWidget::setEnabled);
    auto* gateRow = new QHBoxLayout;
    gateRow->addWidget(gate_);
    gateRow->addWidget(gateMs_);
    gateRow->addWidget(new QLabel(QStringLiteral("(near field; off: the whole room, 500 ms)"), this));
    gateRow->addStretch(1);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Output (plays the sweep)"), output_);
    form->addRow(QStringLiteral("Input (the microphone)"), input_);
    form->addRow(QStringLiteral("Sweep length"), sweep_);
    form->addRow(QStringLiteral("Level"), level_);
    form->addRow(QStringLiteral("Averages"), averages_);
    form->addRow(QStringLiteral("Window"), gateRow);

    levelText_ = new QLabel(QStringLiteral("Input level: not checked yet"), this);
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    status_ = new QLabel(this);
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* buttons = new QDialogButtonBox(this);
    check_ = buttons->addButton(QStringLiteral("Check level"), QDialogButtonBox::ActionRole);
    measure_ = buttons->addButton(QStringLiteral("Measure"), QDialogButtonBox::ActionRole);
    cancel_ = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::ActionRole);
    save_ = buttons->addButton(QStringLiteral("Save measurement..."), QDialogButtonBox::ActionRole);
    close_ = buttons->addButton(QDialogButtonBox::Close);
    measure_->setDefault(true);
    connect(check_, &QPushButton::clicked, this, [this] { startLevelCheck(false); });
    // Check level and Measure both start with a level check; the flag decides whether the sweep
    // follows.
    connect(measure_, &QPushButton::clicked, this, [this] { startLevelCheck(true); });
    // Cancel only asks the measurer to stop; the outcome still arrives as an event.
    connect(cancel_, &QPushButton::clicked, this, [this] { measurer_->cancel(); });
    connect(save_, &QPushButton::clicked, this, &MeasureDialog::saveMeasurement);
    // Close goes through reject, which cancels any running take.
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(levelText_);
    layout->addWidget(progress_);
    layout->addWidget(status_);
    layout->addWidget(buttons);
    // Sets the idle state at the start: inputs enabled, Cancel disabled, Save disabled until a
    // measurement exists.
    setRunning(false);

    // Opening the sound system can take a while: the lists fill in when it answers.
    lister_ = std::jthread([mailbox = mailbox_, this, listDevices = std::move(listDevices)] {
        // The worker thread only fetches the names and posts them; showDevices runs when the
        // posted call is delivered to the dialog.
        std::vector<std::string> names = listDevices();
        mailbox->post(new WindowCallEvent([this, names = std::move(names)] { showDevices(names); }));
    });
}

MeasureDialog::~MeasureDialog() {
    // The mailbox, shared with the measurer's callback and the lister thread, is closed before the
    // measurer is torn down.
    mailbox_->close();
    measurer_.reset();  // cancels and joins
}

void MeasureDialog::showDevices(const std::vector<std::string>& names) {
    for (QComboBox* list : {output_, input_}) {
        // The user's current choice is kept: only names not already listed are added, so
        // duplicates are skipped, and the earlier text is selected again.
        const QString chosen = list->currentText();
        for (const std::string& name : names) {
            const QString item = QString::fromStdString(name);
            if (list->findText(item) < 0) list->addItem(item);
        }
        list->setCurrentText(chosen);
    }
}

measure::MeasureRequest MeasureDialog::request() const {
    measure::MeasureRequest r;
    r.outputDevice = output_->currentText().toStdString();
    r.inputDevice = input_->currentText().toStdString();
    r.settings.sweepSeconds = sweep_->value();
    r.settings.levelDbfs = level_->value();
    r.settings.averages = averages_->value();
    // Without Gate, window and windowMs keep the MeasureRequest defaults.
    if (gate_->isChecked()) {
        r.settings.window = measure::WindowKind::Gate;
        r.settings.windowMs = gateMs_->value();
    }
    return r;
}

void MeasureDialog::startLevelCheck(bool thenMeasure) {
    // Presses while a take runs are ignored.
    if (measurer_->running()) return;
    measureAfterCheck_ = thenMeasure;
    status_->clear();
    progress_->setValue(0);
    // The controls are locked only if the measurer accepted the start.
    if (measurer_->startLevelCheck(request())) setRunning(true);
}

// Posted window calls are run here; every other event goes to QDialog.
bool MeasureDialog::event(QEvent* e) { return RunWindowCall(e) || QDialog::event(e); }

void MeasureDialog::onEvent(const measure::MeasureEvent& e) {
    if (e.kind == measure::MeasureEvent::Kind::Progress) {
        // A level check before a sweep takes the first few percent of the bar.
        const double fraction = measureAfterCheck_ && e.progress.stage == measure::Stage::LevelCheck
                                    ? 0.1 * e.progress.fraction
                                : measureAfterCheck_ ? 0.1 + 0.9 * e.progress.fraction
                                                     : e.progress.fraction;
        progress_->setValue(static_cast<int>(std::lround(100.0 * fraction)));
        status_->setText(StageText(e.progress.stage, e.progress.attempt));
        return;
    }
    // A finished event may carry a level result, a measurement or both; the level result is
    // handled first.
    if (e.level) levelChecked(*e.level);
    if (e.measured) measureDone(*e.measured);
}

void MeasureDialog::levelChecked(const measure::LevelOutcome& outcome) {
    // Reads the flag and clears it in one step, so a stopped take does not leave it set.
    const bool thenMeasure = std::exchange(measureAfterCheck_, false);
    QString problem;
    if (outcome.cancelled) {
        problem = QStringLiteral("Cancelled: nothing was measured.");
    } else if (!outcome.refusal.empty()) {
        problem = QString::fromStdString(outcome.refusal);
    } else {
        // With no cancellation and no refusal, a reading is taken to be present.
        const measure::LevelReading& r = *outcome.reading;
        levelText_->setText(
            QStringLiteral("Input level: %1 dBFS (peak %2 dBFS)").arg(Db(r.inputDbfs), Db(r.peakDbfs)));
        // Silence is tested before clipping, so a silent input reports no signal rather than
        // clipping.
        if (r.silent())
            problem = QString::fromUtf8(measure::kNoSignalText);
        else if (r.clipped())
            problem = QString::fromStdString(measure::ClippedText(measure::kLevelToneHz));
    }
    // The take stops on any problem, or when only the level was asked for; takeEnded is emitted
    // here only when there is a problem.
    if (!problem.isEmpty() || !thenMeasure) {
        setRunning(false);
        progress_->setValue(problem.isEmpty() ? 100 : 0);
        status_->setText(problem.isEmpty() ? QStringLiteral("Level checked.") : problem);
        if (!problem.isEmpty()) emit takeEnded();
        return;
    }
    // Setting the flag again makes later sweep progress map onto 10% to 100% of the bar.
    measureAfterCheck_ = true;  // the bar goes on from the level check
    if (!measurer_->start(request())) setRunning(false);
}

void MeasureDialog::measureDone(const measure::MeasureOutcome& outcome) {
    measureAfterCheck_ = false;
    setRunning(false);
    if (outcome.measurement) {
        last_ = *outcome.measurement;
        progress_->setValue(100);
        std::size_t low = 0;
        // Counts the fine points flagged as low signal-to-noise.
        for (const measure::MeasuredPoint& p : last_->fine) low += p.lowSnr() ? 1 : 0;
        QString text =
            QStringLiteral("Measured: delay %1 ms, input peak %2 dBFS.")
                .arg(QString::number(last_->takeDelaysMs.empty() ? 0.0 : last_->takeDelaysMs.front(), 'f', 2),
                     Db(last_->inputPeakDbfs));
        // With 12 weak points out of 480 the text reads "Below 20 dB signal-to-noise at 12 of 480
        // points."
        text += low == 0 ? QStringLiteral(" Signal-to-noise 20 dB or more everywhere.")
                         : QStringLiteral(" Below 20 dB signal-to-noise at %1 of %2 points.")
                               .arg(low)
                               .arg(last_->fine.size());
        status_->setText(text);
        save_->setEnabled(true);
        // MainView::keepMeasurement adds the measurement to the session list and redraws it over
        // every page's graph.
        emit measured(*last_);
    } else {
        progress_->setValue(0);
        status_->setText(outcome.cancelled ? QStringLiteral("Cancelled: nothing was measured.")
                                           : QString::fromStdString(outcome.refusal));
    }
    // takeEnded follows every finished take, whether or not it succeeded.
    emit takeEnded();
}

void MeasureDialog::setRunning(bool running) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{output_, input_, sweep_, level_, averages_, gate_, check_, measure_})
        w->setEnabled(!running);
    // The gate length also depends on the Gate box, so it is set apart from the other controls.
    gateMs_->setEnabled(!running && gate_->isChecked());
    cancel_->setEnabled(running);
    // Save is enabled only when idle and once a measurement exists.
    save_->setEnabled(!running && last_.has_value());
}

void MeasureDialog::reject() {
    // Close while a take runs cancels it first; the destructor waits for it.
    measurer_->cancel();
    QDialog::reject();
}

void MeasureDialog::saveMeasurement() {
    if (!last_) return;
    const std::optional<QString> path = prompts_.chooseExportPath(
        QStringLiteral("Save measurement"), QStringLiteral("Measurement text(*.txt);;All files(*)"),
        QStringLiteral("measurement.txt"));
    if (!path) return;
    const QFileInfo info(*path);
    // The WAV goes beside the text file with the same base name: "/x/room.txt" gives
    // "/x/room.wav", and "a.b.txt" gives "a.b.wav".
    const QString wav = info.dir().filePath(info.completeBaseName() + QStringLiteral(".wav"));
    std::string error;
    // The text is written first; if it fails, the WAV is not tried, and error holds the message
    // from whichever write failed.
    if (!measure::WriteMeasurementText(path->toStdString(), *last_, error) ||
        !measure::WriteImpulseWav(wav.toStdString(), *last_, error)) {
        prompts_.message(QStringLiteral("Velotune"), QString::fromStdString(error), PromptIcon::Warning);
        return;
    }
    status_->setText(QStringLiteral("Saved %1 and the impulse response %2.")
                         .arg(info.fileName(), QFileInfo(wav).fileName()));
}

}  // namespace velotune
