#pragma once
// Control > Fit EQ to Measurement: the measurement (grey), the target and
// the predicted result (measurement + EQ) drawn over the channel page's
// graph, with the error left, while the user sets the range and the largest
// boost; Apply hands over the band cells of the fit on show.
//
// A fit of ten bands takes tens of milliseconds, longer on a busy machine,
// so it runs on a worker thread of the dialog's own: each change asks for a
// new fit, the worker skips any it has not begun once a newer one is asked
// for, and a result that is no longer the newest is dropped when it arrives.
// Apply waits for the fit of the values on show.
//
// Thread contract: every member function runs on the window thread; the
// fits run on the dialog's worker, which posts its results to the dialog
// (EventMailbox) and touches nothing else.

#include <QDialog>
#include <QPointer>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "eq/EqImport.h"
#include "fit/MeasurementFit.h"
#include "view/EventMailbox.h"
#include "view/FitOptionBoxes.h"
#include "device/SequenceWorker.h"

class QDoubleSpinBox;
class QLabel;
class QPushButton;

namespace velotune {

class ResponseGraph;

class FitEqDialog : public QDialog {
    Q_OBJECT
public:
    // `graph` is the page's graph the preview is drawn on; it is left as it
    // was when the dialog goes.
    FitEqDialog(std::vector<fit::CurvePoint> measurement, const QString& fileName, ChannelId channel,
                ResponseGraph* graph, QWidget* parent);
    ~FitEqDialog() override;

    ChannelId channel() const { return channel_; }
    // The fit on show; nullopt before the first arrives or while the range
    // holds no measured point.
    const std::optional<fit::MeasurementFit>& shownFit() const { return shown_; }
    // A fit asked for has not arrived yet.
    bool fitPending() const { return pending_; }

    QDoubleSpinBox* lowEdit() const { return boxes_.low; }
    QDoubleSpinBox* boostEdit() const { return boxes_.boost; }
    QPushButton* applyButton() const { return apply_; }
    QLabel* errorLabel() const { return error_; }

signals:
    // Apply: the free bands' cells of the fit on show.
    void applyRequested(const std::vector<eq::CellWrite>& writes);
    // A fit has arrived and is on show (or the options could not be fitted).
    void previewShown();

protected:
    bool event(QEvent* e) override;

private:
    void refit();
    void showFit(const fit::MeasurementFit& fit);
    void showProblem(const QString& text);
    void drawPreview();
    void applyFit();

    const std::vector<fit::CurvePoint> measurement_;
    const ChannelId channel_;
    QPointer<ResponseGraph> graph_;
    FitOptionBoxes boxes_;
    QLabel* error_ = nullptr;
    std::array<QLabel*, kBandCount> bands_{};  // two columns of five, so the size never changes
    QPushButton* apply_ = nullptr;
    std::optional<fit::MeasurementFit> shown_;
    bool pending_ = false;
    // The newest fit asked for; the worker reads it to skip older ones.
    std::shared_ptr<std::atomic<int>> newest_ = std::make_shared<std::atomic<int>>(0);
    EventMailboxPtr mailbox_;
    std::unique_ptr<SequenceWorker> worker_;  // stopped first in the destructor
};

}  // namespace velotune
