#pragma once
// A number box for the dialogs' settings: its range, decimals, value and
// unit. A typed value counts once it is complete (no keyboard tracking), so
// a dialog that acts on every change acts once per value.
//
// Thread contract: window thread only.

#include <QDoubleSpinBox>

namespace velotune {

inline QDoubleSpinBox* DialogSpinBox(QWidget* parent, double low, double high, int decimals, double value,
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
