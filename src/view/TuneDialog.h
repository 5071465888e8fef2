#pragma once
// Control > Tune by Measurement: the channel on show measured through the
// sound card, its bands fitted with those set now taken into account,
// written live, and measured again (tune/TuneLoop.h). Before, predicted and
// after are drawn over the target on the page's graph, with the result line
// above them. All passes of a run are one undo step, "Tune <channel>"; at
// the end the working set is saved into a mode when the dialog's choice
// says so.
//
// Thread contract: every member function runs on the window thread. The run
// has a thread of its own (tune::Tuner); its progress, its end and its
// writes into the working set reach the dialog as posted events
// (EventMailbox), and a write waits on the run's thread until the dialog
// has made it. Closing the dialog cancels the run: its writes are then
// dropped, and the run puts nothing more into the working set.

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tune/Tuner.h"
#include "view/EventMailbox.h"
#include "view/FitOptionBoxes.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace velotune {

namespace engine {
class Link;
}
class ResponseGraph;

class TuneDialog : public QDialog {
    Q_OBJECT
public:
    // What the dialog has the view do, on the window thread.
    struct Hooks {
        // Cells into the working set, shown on the pages (the change sender sends them).
        std::function<void(const std::vector<eq::CellWrite>&)> apply;
        // The undo step of a run: opened before its first bands, closed at its end.
        std::function<void()> beginStep;
        std::function<void()> endStep;
        // The last step undone (Undo offered after a worse take).
        std::function<void()> undo;
        // Save To mode k.
        std::function<void(int)> saveTo;
    };

    TuneDialog(ParameterStore& store, engine::Link& link, ChannelId channel, ResponseGraph* graph,
               Hooks hooks, QWidget* parent);
    ~TuneDialog() override;

    ChannelId channel() const { return channel_; }
    bool running() const;
    const std::shared_ptr<const tune::TuneOutcome>& outcome() const { return outcome_; }

    QComboBox* outputDevice() const { return output_; }
    QComboBox* inputDevice() const { return input_; }
    QDoubleSpinBox* sweepEdit() const { return sweep_; }
    QSpinBox* passesEdit() const { return passes_; }
    QComboBox* saveChoice() const { return save_; }  // 0: keep in the working set; k + 1: Save To mode k
    QPushButton* startButton() const { return start_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* undoButton() const { return undo_; }
    QLabel* lineLabel() const { return line_; }
    QLabel* messageLabel() const { return message_; }

    void startRun();

signals:
    // A run has ended (tuned or not); outcome() holds what it did.
    void runFinished();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    class WindowHost;
    void post(std::function<void()> call);
    void showProgress(const tune::TuneProgress& p);
    void finish(std::shared_ptr<const tune::TuneOutcome> outcome);
    void drawCurves();
    void setRunning(bool running);

    ParameterStore& store_;
    engine::Link& link_;
    const ChannelId channel_;
    QPointer<ResponseGraph> graph_;
    Hooks hooks_;
    EventMailboxPtr mailbox_;
    std::unique_ptr<WindowHost> host_;
    std::unique_ptr<tune::Tuner> tuner_;
    bool stepOpen_ = false;
    std::shared_ptr<const tune::TuneOutcome> outcome_;

    QComboBox* output_ = nullptr;
    QComboBox* input_ = nullptr;
    QDoubleSpinBox* sweep_ = nullptr;
    QSpinBox* passes_ = nullptr;
    FitOptionBoxes boxes_;
    QComboBox* save_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* line_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* undo_ = nullptr;
    QPushButton* close_ = nullptr;
};

}  // namespace velotune
