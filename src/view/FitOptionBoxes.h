#pragma once
// The fit's settings as the Fit EQ and Tune dialogs offer them: the range it
// fits over, its largest boost and the target's tilt (0: a flat target).
//
// Thread contract: window thread only.

#include <array>

#include "fit/MeasurementFit.h"

class QDoubleSpinBox;
class QWidget;

namespace velotune {

struct FitOptionBoxes {
    // Boxes owned by `parent`, showing `start`'s range and largest boost and no tilt.
    static FitOptionBoxes Make(QWidget* parent, const fit::MeasurementFitOptions& start);

    // What the boxes ask for; a tilt other than 0 is a tilt target ("tilt:" and the slope).
    fit::MeasurementFitOptions options() const;
    std::array<QDoubleSpinBox*, 4> all() const { return {low, high, boost, tilt}; }

    QDoubleSpinBox* low = nullptr;
    QDoubleSpinBox* high = nullptr;
    QDoubleSpinBox* boost = nullptr;
    QDoubleSpinBox* tilt = nullptr;
};

}  // namespace velotune
