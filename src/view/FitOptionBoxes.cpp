/*
 * Builds the four spin boxes of the fit options under one parent and reads their current values
 * back into a MeasurementFitOptions for the Fit EQ and Tune dialogs.
 */
#include "view/FitOptionBoxes.h"

#include <QDoubleSpinBox>

#include <string>

#include "view/DialogSpinBox.h"

namespace velotune {

FitOptionBoxes FitOptionBoxes::Make(QWidget* parent, const fit::MeasurementFitOptions& start) {
    FitOptionBoxes b;
    b.low = DialogSpinBox(parent, 10, 32000, 0, start.range.lowHz, QStringLiteral(" Hz"));
    // With adaptive decimal steps, an arrow step scales with the value: 100 Hz steps by 10 and
    // 1000 Hz by 100.
    b.low->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
    b.high = DialogSpinBox(parent, 10, 32000, 0, start.range.highHz, QStringLiteral(" Hz"));
    b.high->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
    b.boost = DialogSpinBox(parent, 0, 12, 1, start.maxBoostDb, QStringLiteral(" dB"));
    b.boost->setSingleStep(0.5);
    b.tilt = DialogSpinBox(parent, -3, 3, 1, 0.0, QStringLiteral(" dB/octave"));
    b.tilt->setSingleStep(0.1);
    return b;
}

fit::MeasurementFitOptions FitOptionBoxes::options() const {
    fit::MeasurementFitOptions o;
    o.range = {low->value(), high->value()};
    o.maxBoostDb = boost->value();
    // A zero tilt keeps the options' default target. Any other value makes a tilt target; for
    // example, 1.5 is named "tilt:1.500000", because std::to_string prints six decimals.
    if (tilt->value() != 0.0) {
        o.target.kind = fit::TargetCurve::Kind::Tilt;
        o.target.tiltDbPerOctave = tilt->value();
        o.target.name = "tilt:" + std::to_string(tilt->value());
    }
    return o;
}

}  // namespace velotune
