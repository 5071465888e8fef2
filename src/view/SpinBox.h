#pragma once
// A dialog's number box: its range, decimals, value and unit, taking a
// typed value once it is complete rather than at every key. Window thread.

#include <QDoubleSpinBox>

namespace velotune {

inline QDoubleSpinBox* MakeSpinBox(QWidget* parent, double low, double high, int decimals, double value,
                                   const QString& suffix) {
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(low, high);
    box->setDecimals(decimals);
    box->setValue(value);
    box->setSuffix(suffix);
    box->setKeyboardTracking(false);
    return box;
}

}  // namespace velotune
