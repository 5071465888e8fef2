#pragma once
// The words a page's controls are known by, for the people who cannot see
// them: an accessible name that says what the control sets (never its
// value), and a description with the range, which is also the tooltip of a
// control that has no caption of its own. Read off the page table and the
// value tables, so they follow the page.
//
// Thread contract: window thread only (NameControls); ControlWordsOf is a
// plain function of its arguments.

#include <QString>

#include "pages/PageTable.h"

namespace velotune {

class ChannelPage;

struct ControlWords {
    QString name;         // "Input band 3 gain"; empty: not a control we name
    QString description;  // "Input band 3 gain, −24 to 12 dB"
};

// The words for the page control of object name `objectName`
// ("band3GainEdit", "limiterRatioSlider", "highPassTypeList", ...).
ControlWords ControlWordsOf(const PageTable& table, const QString& objectName);

// A number as the descriptions show it: a real minus sign, no trailing zeros.
QString RangeNumber(double value);

// Gives every named control of `page` its accessible name and description,
// and the edits, sliders and arrows their tooltip.
void NameControls(ChannelPage& page);

}  // namespace velotune
