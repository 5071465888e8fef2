#pragma once
// The words a level slider and its value box above the pages are known by:
// an accessible name ("Input level"), a description with the range, which is
// also the slider's tooltip.
//
// Thread contract: window thread only.

#include "model/ParameterStore.h"

class QLineEdit;
class QSlider;

namespace velotune {

void NameLevelControls(ChannelId channel, QSlider* slider, QLineEdit* edit);

}  // namespace velotune
