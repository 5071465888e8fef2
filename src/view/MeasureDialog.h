#pragma once
// Control > "Measure...": the output and input devices, the sweep's length
// and level, the averages and a gate; a level check (a short tone) shows the
// input level first, then the sweep plays and the take is analysed. A
// finished measurement goes to the window's measurements (drawn over the
// pages' graphs) and can be saved as the text export and the impulse
// response WAV. Measuring plays and records only: it never changes a setting
// of the processor or the working set.
//
// Thread contract: every member function runs on the window thread. The
// device list and the takes run on threads of their own (a Measurer); they
// post their results to the dialog (EventMailbox), so the window never waits
// on the sound card. Closing the dialog cancels a take and waits the few
// milliseconds it takes to stop.

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "audio/DuplexAudio.h"
#include "measure/Measurement.h"
#include "measure/Measurer.h"
#include "view/EventMailbox.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace velotune {

class UserPrompts;

class MeasureDialog : public QDialog {
    Q_OBJECT
public:
    // `audio` plays and records (PortAudio in the program, a stand-in in
    // tests); `listDevices` gives the device names for the two lists and
    // runs on a thread of its own.
    MeasureDialog(std::shared_ptr<audio::DuplexAudio> audio,
                  std::function<std::vector<std::string>()> listDevices, UserPrompts& prompts,
                  QWidget* parent);
    ~MeasureDialog() override;

    // What the controls ask for.
    measure::MeasureRequest request() const;
    // Close (and Escape): cancels a take that runs, then closes.
    void reject() override;
    // The last measurement this dialog took, if any.
    const std::optional<measure::Measurement>& lastMeasurement() const { return last_; }
    bool running() const { return measurer_->running(); }

    QComboBox* outputList() const { return output_; }
    QComboBox* inputList() const { return input_; }
    QDoubleSpinBox* sweepEdit() const { return sweep_; }
    QDoubleSpinBox* levelEdit() const { return level_; }
    QSpinBox* averagesEdit() const { return averages_; }
    QCheckBox* gateCheck() const { return gate_; }
    QDoubleSpinBox* gateEdit() const { return gateMs_; }
    QPushButton* checkButton() const { return check_; }
    QPushButton* measureButton() const { return measure_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }
    QProgressBar* progressBar() const { return progress_; }
    QLabel* levelLabel() const { return levelText_; }
    QLabel* statusLabel() const { return status_; }

signals:
    // A measurement has been taken (and analysed).
    void measured(const measure::Measurement& m);
    // A take has ended: measured, refused or cancelled.
    void takeEnded();

protected:
    bool event(QEvent* e) override;

private:
    void startLevelCheck(bool thenMeasure);
    void onEvent(const measure::MeasureEvent& e);
    void levelChecked(const measure::LevelOutcome& outcome);
    void measureDone(const measure::MeasureOutcome& outcome);
    void setRunning(bool running);
    void saveMeasurement();
    void showDevices(const std::vector<std::string>& names);

    UserPrompts& prompts_;
    EventMailboxPtr mailbox_;
    std::unique_ptr<measure::Measurer> measurer_;
    std::jthread lister_;
    std::optional<measure::Measurement> last_;
    bool measureAfterCheck_ = false;

    QComboBox* output_ = nullptr;
    QComboBox* input_ = nullptr;
    QDoubleSpinBox* sweep_ = nullptr;
    QDoubleSpinBox* level_ = nullptr;
    QSpinBox* averages_ = nullptr;
    QCheckBox* gate_ = nullptr;
    QDoubleSpinBox* gateMs_ = nullptr;
    QPushButton* check_ = nullptr;
    QPushButton* measure_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* close_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* levelText_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace velotune
