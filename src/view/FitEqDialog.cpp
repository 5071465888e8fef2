/*
 * Shows a live preview of an EQ fit to a measurement and hands back the fitted band writes. Each
 * change in the option boxes calls refit. refit checks the options, builds the correction curves
 * on the window thread, numbers the request and queues the slow fit on the worker. The result
 * comes back through the mailbox as a window call and is shown only if it is still the newest
 * request. showFit and showProblem update the labels, the Apply button and the graph overlay;
 * applyFit emits the writes of the fit on show and accepts the dialog.
 */
#include "view/FitEqDialog.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "graph/view/ResponseGraph.h"
#include "model/ChannelLayout.h"
#include "view/ViewEvents.h"

namespace velotune {
namespace {

// On the page's black field.
const QColor kMeasuredGrey(170, 170, 170);
const QColor kTargetOrange(255, 150, 40);
const QColor kPredictedCyan(0, 210, 255);
const QColor kFittedYellow(255, 235, 60);

// The name comes from the channel's layout entry and is read as Latin-1 with an explicit length,
// since a string_view need not end in a null.
QString ChannelName(ChannelId channel) {
    const std::string_view name = ChannelLayoutOf(channel).name;
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace

FitEqDialog::FitEqDialog(std::vector<fit::CurvePoint> measurement, const QString& fileName, ChannelId channel,
                         ResponseGraph* graph, QWidget* parent)
    : QDialog(parent),
      measurement_(std::move(measurement)),
      channel_(channel),
      graph_(graph),
      mailbox_(std::make_shared<EventMailbox>(this)),
      worker_(std::make_unique<SequenceWorker>()) {
    setWindowTitle(QStringLiteral("Fit EQ to Measurement"));
    // The boxes start from the default options; their valueChanged signals are connected only
    // after the layout is built, further down.
    boxes_ = FitOptionBoxes::Make(this, fit::MeasurementFitOptions{});

    auto* source = new QLabel(QStringLiteral("%1 on the %2 channel; measured with its bands flat")
                                  .arg(QFileInfo(fileName).fileName(), ChannelName(channel)),
                              this);
    auto* controls = new QGridLayout;
    controls->addWidget(new QLabel(QStringLiteral("Fit from"), this), 0, 0);
    controls->addWidget(boxes_.low, 0, 1);
    controls->addWidget(new QLabel(QStringLiteral("to"), this), 0, 2);
    controls->addWidget(boxes_.high, 0, 3);
    controls->addWidget(new QLabel(QStringLiteral("Largest boost"), this), 0, 4);
    controls->addWidget(boxes_.boost, 0, 5);
    controls->addWidget(new QLabel(QStringLiteral("Target tilt"), this), 0, 6);
    controls->addWidget(boxes_.tilt, 0, 7);
    controls->setColumnStretch(8, 1);

    error_ = new QLabel(this);
    QFont bold = error_->font();
    bold.setBold(true);
    error_->setFont(bold);
    auto* bandGrid = new QGridLayout;
    for (int b = 0; b < kBandCount; ++b) {
        // Each band label starts with the line for a zeroed band, so the grid holds text before
        // the first fit arrives. b % 5 and b / 5 put bands 0..4 in the first column and 5..9 in
        // the second.
        auto* label = new QLabel(QString::fromStdString(fit::BandLine({0, 0, 0, false}, b, channel_)), this);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        bandGrid->addWidget(label, b % 5, b / 5);
        bands_[static_cast<std::size_t>(b)] = label;
    }

    auto* buttons = new QDialogButtonBox(this);
    apply_ = buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(apply_, &QPushButton::clicked, this, &FitEqDialog::applyFit);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(source);
    layout->addLayout(controls);
    layout->addWidget(error_);
    layout->addLayout(bandGrid);
    layout->addWidget(buttons);

    for (QDoubleSpinBox* box : boxes_.all()) {
        connect(box, &QDoubleSpinBox::valueChanged, this, &FitEqDialog::refit);
    }
    // The first fit is requested straight away, so a preview appears without waiting for the user
    // to change anything.
    refit();
}

FitEqDialog::~FitEqDialog() {
    // Closing the mailbox first drops any result the worker posts from here on. The worker is then
    // released before the dialog's other members, and the overlay is cleared last so the page
    // graph is left as it was.
    mailbox_->close();
    worker_.reset();
    if (graph_) graph_->setOverlay({});
}

void FitEqDialog::refit() {
    const fit::MeasurementFitOptions o = boxes_.options();
    std::string problem = fit::OptionsProblem(o);
    std::optional<fit::CorrectionCurves> curves;
    // MakeCorrection runs only when the options are valid and may itself fill in the problem text;
    // curves then stays empty and the problem is shown.
    if (problem.empty()) curves = fit::MakeCorrection(measurement_, o, problem);
    // Every refit advances the counter, including a failing one, so a fit still running for older
    // values is treated as stale when it arrives.
    const int request = ++*newest_;
    if (!curves) {
        pending_ = false;
        showProblem(QString::fromStdString(problem));
        return;
    }
    pending_ = true;
    // Apply stays disabled until the fit for these values arrives, so it can never apply a fit of
    // values no longer on show.
    apply_->setEnabled(false);
    // The task holds its own copies of the shared counter and the mailbox; it uses this only
    // inside the posted window call, which the closed mailbox stops once the dialog goes.
    worker_->enqueue([newest = newest_, mailbox = mailbox_, curves = std::move(*curves), o, request,
                      channel = channel_, this] {
        // A newer request has come while this one waited: it is not wanted.
        if (newest->load() != request) return;
        auto fitted = std::make_shared<const fit::MeasurementFit>(fit::FitCorrection(curves, o, channel));
        // Runs on the window thread, and only while the dialog exists (the
        // mailbox is closed before it goes).
        mailbox->post(new WindowCallEvent([this, fitted, request] {
            // Checked again on the window thread, because a request made after this fit began
            // makes its result stale.
            if (*newest_ == request) showFit(*fitted);
        }));
    });
}

// A posted window call is run here; every other event is passed on to QDialog.
bool FitEqDialog::event(QEvent* e) { return RunWindowCall(e) || QDialog::event(e); }

void FitEqDialog::showFit(const fit::MeasurementFit& fit) {
    pending_ = false;
    shown_ = fit;
    const fit::MeasurementFitOptions o = boxes_.options();
    // The error line uses the range the boxes show now, which matches this fit because any later
    // change would have made the result stale and kept it from showing.
    error_->setText(QString::fromStdString(fit::ErrorLine(fit.error, o.range)));
    for (int b = 0; b < kBandCount; ++b) {
        const std::size_t k = static_cast<std::size_t>(b);
        bands_[k]->setText(QString::fromStdString(fit::BandLine(fit.fit.bands[k], b, channel_)));
    }
    apply_->setEnabled(true);
    drawPreview();
    emit previewShown();
}

void FitEqDialog::showProblem(const QString& text) {
    shown_.reset();
    error_->setText(text);
    for (int b = 0; b < kBandCount; ++b) {
        bands_[static_cast<std::size_t>(b)]->setText(
            QString::fromStdString(fit::BandLine({0, 0, 0, false}, b, channel_)));
    }
    apply_->setEnabled(false);
    drawPreview();
    emit previewShown();
}

void FitEqDialog::drawPreview() {
    if (!graph_) return;
    // With no fit to show, the overlay is cleared so the graph does not keep an outdated preview.
    if (!shown_) {
        graph_->setOverlay({});
        return;
    }
    graph_->setOverlay({
        {QStringLiteral("measured"), kMeasuredGrey, shown_->curves.measuredDb},
        {QStringLiteral("target"), kTargetOrange, shown_->curves.targetDb, Qt::DashLine},
        {QStringLiteral("measured + EQ"), kPredictedCyan, shown_->predictedDb},
        {QStringLiteral("fitted EQ"), kFittedYellow, shown_->fit.eqDb, Qt::DotLine},
    });
}

void FitEqDialog::applyFit() {
    // Nothing is applied while a newer fit is still pending, so Apply only ever sends the fit of
    // the values on show.
    if (!shown_ || pending_) return;
    emit applyRequested(fit::BandWrites(shown_->fit, channel_));
    accept();
}

}  // namespace velotune
