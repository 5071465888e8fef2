/*
 * Runs a tune::Tuner for one channel. startRun builds a TuneRequest from the controls, and the run
 * works on its own thread; its progress and outcome come back as WindowCallEvents posted through
 * the mailbox and run by event(). The run's band writes pass through WindowHost, which applies
 * them on the window thread through the hooks and opens one undo step at the first Bands write;
 * finish or the destructor closes that step. finish shows the outcome, saves when asked and draws
 * the before, target, predicted and after curves over the page's graph, which the destructor
 * clears.
 */
#include "view/TuneDialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <future>
#include <thread>
#include <utility>

#include "audio/AudioDevices.h"
#include "audio/PortAudioDuplex.h"
#include "graph/view/ResponseGraph.h"
#include "engine/Link.h"
#include "model/CellNames.h"
#include "view/DialogSpinBox.h"
#include "view/ViewEvents.h"

namespace velotune {
namespace {

// On the page's black field, beside Fit EQ's colours.
const QColor kBeforeGrey(170, 170, 170);
const QColor kTargetOrange(255, 150, 40);
const QColor kPredictedCyan(0, 210, 255);
const QColor kAfterMagenta(230, 90, 230);  // the page draws its own response in green

// The "default" entry is there from the start, so a run can begin before the device list arrives.
QComboBox* DeviceBox(QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setEditable(true);  // a device the list has not shown yet may be typed
    box->addItem(QStringLiteral("default"));
    box->setMinimumContentsLength(24);
    return box;
}

}  // namespace

// The run's writes made on the window thread: posted, and waited for on the
// run's thread. A write the dialog never makes (it has closed its mailbox)
// breaks its promise, and the run is told it could not be made.
class TuneDialog::WindowHost : public tune::StoreHost {
public:
    WindowHost(ParameterStore& store, engine::Link& link, TuneDialog& dialog)
        : StoreHost(store, link), dialog_(dialog), mailbox_(dialog.mailbox_) {}

    bool write(const std::vector<eq::CellWrite>& writes, tune::WriteKind kind) override {
        // This runs on the run's thread: the posted call makes the writes, and the run blocks on
        // the future until that call has run.
        auto made = std::make_shared<std::promise<void>>();
        std::future<void> done = made->get_future();
        TuneDialog* dialog = &dialog_;
        mailbox_->post(new WindowCallEvent([dialog, writes, kind, made] {
            // Only the first Bands write of a run opens the undo step; any writes before it are
            // applied outside a step.
            if (kind == tune::WriteKind::Bands && !dialog->stepOpen_) {
                dialog->hooks_.beginStep();
                dialog->stepOpen_ = true;
            }
            dialog->hooks_.apply(writes);
            // MuteChannels gives one bit per channel, and bit c set flushes channel c: 0b10
            // flushes channel 1 only.
            const unsigned mutes = tune::MuteChannels(writes);
            for (int c = 0; c < kChannelCount; ++c) {
                if (mutes & (1u << c)) dialog->link_.flushBlock(static_cast<ChannelId>(c));
            }
            made->set_value();
        }));
        // Dropping this reference leaves the posted call as the promise's only owner. If that call
        // is destroyed without running, the promise breaks, get() throws and write returns false.
        made.reset();
        try {
            done.get();
            return true;
        } catch (const std::future_error&) {
            return false;
        }
    }

private:
    TuneDialog& dialog_;
    EventMailboxPtr mailbox_;
};

TuneDialog::TuneDialog(ParameterStore& store, engine::Link& link, ChannelId channel, ResponseGraph* graph,
                       Hooks hooks, QWidget* parent)
    : QDialog(parent),
      store_(store),
      link_(link),
      channel_(channel),
      graph_(graph),
      hooks_(std::move(hooks)),
      mailbox_(std::make_shared<EventMailbox>(this)) {
    setWindowTitle(QStringLiteral("Tune by Measurement"));
    // host_ is made before tuner_, which is handed *host_.
    host_ = std::make_unique<WindowHost>(store_, link_, *this);
    tuner_ = std::make_unique<tune::Tuner>(*host_, std::make_shared<audio::PortAudioDuplex>(),
                                           [mailbox = mailbox_, this](const tune::TuneEvent& e) {
                                               // Only posted: the dialog is touched on its own thread.
                                               mailbox->post(new WindowCallEvent([this, e] {
                                                   // Any event that is not Progress is taken as the
                                                   // finished outcome.
                                                   if (e.kind == tune::TuneEvent::Kind::Progress)
                                                       showProgress(e.progress);
                                                   else
                                                       finish(e.outcome);
                                               }));
                                           });

    const QString name = QString::fromStdString(tune::ChannelName(channel_));
    output_ = DeviceBox(this);
    input_ = DeviceBox(this);
    // The sweep runs from 1 to 10 s in tenths and starts at the default take's length.
    sweep_ = DialogSpinBox(this, 1, 10, 1, tune::DefaultTakeSettings().sweepSeconds, QStringLiteral(" s"));
    passes_ = new QSpinBox(this);
    passes_->setRange(1, tune::kMaxPasses);
    fit::MeasurementFitOptions start;
    // The tuning range starts from DefaultRange for this channel's working values; the user may
    // change it in the boxes.
    start.range = tune::DefaultRange(store_.working.values(), channel_);
    boxes_ = FitOptionBoxes::Make(this, start);
    save_ = new QComboBox(this);
    save_->addItem(QStringLiteral("Keep in the working set"));
    // Index 0 keeps the working set, and index k + 1 stands for Save To mode k, which finish turns
    // back into k with choice - 1.
    for (int k = 0; k < kModeCount; ++k)
        save_->addItem(QStringLiteral("Save To ") + QLatin1String(kModeNames[k]));

    auto* about =
        new QLabel(channel_ == ChannelId::Input
                       ? QStringLiteral("The Input is measured through the whole loudspeaker.")
                       : QStringLiteral("The %1 is measured alone: the other output is muted for the takes "
                                        "and both mutes are put back afterwards.")
                             .arg(name),
                   this);
    about->setWordWrap(true);
    auto* grid = new QGridLayout;
    int row = 0;
    // Each call fills one grid row: a label and a widget in columns 0-1, and a second pair in
    // columns 2-3 when b is given.
    const auto add = [this, grid, &row](const QString& label, QWidget* a, const QString& label2 = {},
                                        QWidget* b = nullptr) {
        grid->addWidget(new QLabel(label, this), row, 0);
        grid->addWidget(a, row, 1);
        if (b) {
            grid->addWidget(new QLabel(label2, this), row, 2);
            grid->addWidget(b, row, 3);
        }
        ++row;
    };
    add(QStringLiteral("Output (to the processor)"), output_);
    add(QStringLiteral("Input (microphone)"), input_);
    add(QStringLiteral("Sweep"), sweep_, QStringLiteral("Passes"), passes_);
    add(QStringLiteral("Tune from"), boxes_.low, QStringLiteral("to"), boxes_.high);
    add(QStringLiteral("Largest boost"), boxes_.boost, QStringLiteral("Target tilt"), boxes_.tilt);
    add(QStringLiteral("At the end"), save_);

    progress_ = new QProgressBar(this);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    message_ = new QLabel(this);
    message_->setWordWrap(true);
    line_ = new QLabel(this);
    QFont bold = line_->font();
    bold.setBold(true);
    line_->setFont(bold);
    line_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    start_ = new QPushButton(QStringLiteral("Start"), this);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    undo_ = new QPushButton(QStringLiteral("Undo"), this);
    close_ = new QPushButton(QStringLiteral("Close"), this);
    start_->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {start_, cancel_, undo_, close_}) buttons->addWidget(b);
    connect(start_, &QPushButton::clicked, this, &TuneDialog::startRun);
    connect(cancel_, &QPushButton::clicked, this, [this] { tuner_->cancel(); });
    connect(undo_, &QPushButton::clicked, this, [this] {
        hooks_.undo();
        // Undo is offered once per tuned run; the next tuned run enables it again.
        undo_->setEnabled(false);
        message_->setText(QStringLiteral("The old bands are set again."));
    });
    connect(close_, &QPushButton::clicked, this, &TuneDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        QStringLiteral("Tune the %1: measure, fit its bands, send them and measure again.").arg(name), this));
    layout->addWidget(about);
    layout->addLayout(grid);
    layout->addWidget(progress_);
    layout->addWidget(message_);
    layout->addWidget(line_);
    layout->addLayout(buttons);
    setRunning(false);
    undo_->setEnabled(false);

    // The device list can take a moment (ALSA asks every card): filled when it comes.
    std::thread([mailbox = mailbox_, this] {
        audio::DeviceList list = audio::ListAudioDevices();
        mailbox->post(new WindowCallEvent([this, list = std::move(list)] {
            // A device with both input and output channels goes into both lists; "default" is
            // skipped because it is already first.
            for (const audio::AudioDevice& d : list.devices) {
                const QString device = QString::fromStdString(d.name);
                if (device == QStringLiteral("default")) continue;
                if (d.outputChannels > 0) output_->addItem(device);
                if (d.inputChannels > 0) input_->addItem(device);
            }
        }));
    }).detach();
}

TuneDialog::~TuneDialog() {
    // First no more events (a waiting write is released), then the run ends.
    mailbox_->close();
    tuner_.reset();
    // A run that never reached finish leaves its step open, so it is closed here.
    if (stepOpen_) hooks_.endStep();
    // The overlay curves go with the dialog.
    if (graph_) graph_->setOverlay({});
}

bool TuneDialog::running() const { return tuner_->running(); }

void TuneDialog::startRun() {
    if (tuner_->running()) return;
    tune::TuneRequest request;
    request.channel = channel_;
    request.measure.outputDevice = output_->currentText().toStdString();
    request.measure.inputDevice = input_->currentText().toStdString();
    // Only the sweep length comes from the dialog; the other take settings stay at their defaults.
    request.measure.settings = tune::DefaultTakeSettings();
    request.measure.settings.sweepSeconds = sweep_->value();
    request.fit = boxes_.options();
    request.passes = passes_->value();
    // When there is a problem, it is shown and nothing starts; the last outcome, line and overlay
    // stay as they were.
    if (std::string problem = tune::RequestProblem(request); !problem.empty()) {
        message_->setText(QString::fromStdString(problem));
        return;
    }
    outcome_.reset();
    line_->clear();
    undo_->setEnabled(false);
    message_->setText(QStringLiteral("Measuring..."));
    progress_->setValue(0);
    if (graph_) graph_->setOverlay({});
    // If the tuner refuses to start, the controls stay enabled.
    if (tuner_->start(request)) setRunning(true);
}

void TuneDialog::setRunning(bool running) {
    start_->setEnabled(!running);
    cancel_->setEnabled(running);
    // Close is off during a run. Escape and the title bar's close still reach reject and
    // closeEvent, which cancel the run instead of closing.
    close_->setEnabled(!running);
    for (QWidget* w : std::initializer_list<QWidget*>{output_, input_, sweep_, passes_, save_})
        w->setEnabled(!running);
    for (QWidget* w : boxes_.all()) w->setEnabled(!running);
}

bool TuneDialog::event(QEvent* e) { return RunWindowCall(e) || QDialog::event(e); }

void TuneDialog::closeEvent(QCloseEvent* e) {
    if (tuner_->running()) {
        tuner_->cancel();  // it ends with its Finished, and the bands and mutes put back
        // The close is refused, and the dialog stays open until the user closes it again after the
        // run's Finished.
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

void TuneDialog::reject() {
    // Escape during a run only cancels; a second Escape after Finished closes the dialog.
    if (tuner_->running()) {
        tuner_->cancel();
        return;
    }
    QDialog::reject();
}

void TuneDialog::showProgress(const tune::TuneProgress& p) {
    // A fraction of 0.456 shows as 45, because the cast truncates.
    progress_->setValue(static_cast<int>(p.fraction * 100.0));
    message_->setText(QString::fromStdString(tune::StageText(p)));
}

void TuneDialog::finish(std::shared_ptr<const tune::TuneOutcome> outcome) {
    outcome_ = std::move(outcome);
    // Closing the step here makes the whole run one undo step, which Undo sends back at once.
    if (stepOpen_) {
        hooks_.endStep();
        stepOpen_ = false;
    }
    setRunning(false);
    progress_->setValue(outcome_->tuned ? 100 : 0);
    QString message = QString::fromStdString(outcome_->message);
    if (outcome_->tuned) {
        line_->setText(QString::fromStdString(outcome_->line + " (" + fit::RangeText(outcome_->range) + ")"));
        undo_->setEnabled(true);
        const int choice = save_->currentIndex();
        // Saving needs a tuned result that is not worse: choice 2 calls saveTo(1), named
        // kModeNames[1].
        if (choice > 0 && !outcome_->worse) {
            hooks_.saveTo(choice - 1);
            message +=
                QStringLiteral(" Saved to ") + QLatin1String(kModeNames[choice - 1]) + QStringLiteral(".");
        }
    }
    message_->setText(message);
    drawCurves();
    emit runFinished();
}

void TuneDialog::drawCurves() {
    // Without a graph, an outcome or a before error, nothing is drawn, and the overlay that
    // startRun cleared stays empty.
    if (!graph_ || !outcome_ || !outcome_->beforeError) return;
    std::vector<graph::OverlayCurve> curves{
        {QStringLiteral("before"), kBeforeGrey, outcome_->beforeError->curves.measuredDb},
        {QStringLiteral("target"), kTargetOrange, outcome_->beforeError->curves.targetDb, Qt::DashLine},
    };
    if (!outcome_->passes.empty()) {
        // Only the last pass's prediction and after-measurement are drawn; earlier passes are not
        // shown.
        const tune::TunePass& last = outcome_->passes.back();
        curves.push_back({QStringLiteral("predicted"), kPredictedCyan, last.fit.predictedDb, Qt::DotLine});
        curves.push_back({QStringLiteral("after"), kAfterMagenta, last.afterError.curves.measuredDb});
    }
    graph_->setOverlay(std::move(curves));
}

}  // namespace velotune
