#pragma once
// The Input channel page: besides the band strips and the limiter, the input
// delay with the distance sound travels in that time, and the location.

#include "pages/ChannelPage.h"

class QComboBox;

namespace velotune {

class InputPage : public ChannelPage {
    Q_OBJECT
public:
    InputPage(ParameterStore& store, UserPrompts& prompts, QWidget* parent = nullptr);

    void fillLists() override;
    float delay() const { return delay_; }
    float distance() const { return distance_; }

protected:
    void appendFieldsAfterGains(std::vector<BoundField>& fields) override;
    void appendFieldsAfterLimiter(std::vector<BoundField>& fields) override;
    void reloadPageValues() override;
    void layoutPageControls() override;

private:
    void onDelaySlider(int position);
    void onDelaySpin(int delta);
    void commitDelay();
    void onLocationChosen(int index);
    // The delay member into its cell, slider, edit and the distance display.
    void storeDelay();
    void showDistance();

    float delay_ = 0;
    float distance_ = 0;
    QGroupBox* group_ = nullptr;
    QLabel* delayCaption_ = nullptr;
    QSlider* delaySlider_ = nullptr;
    QLineEdit* delayEdit_ = nullptr;
    SpinButtons* delaySpin_ = nullptr;
    QLabel* distanceCaption_ = nullptr;
    QLabel* distanceDisplay_ = nullptr;
    QLabel* locationCaption_ = nullptr;
    QComboBox* locationList_ = nullptr;
};

}  // namespace velotune
