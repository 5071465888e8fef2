#pragma once
// The values an imported crossover and preamp can take, so that what a file
// sets is what the user could have set on a page (bands are snapped by the
// pages' own commit rules, model/TypedValues). Pure; any thread.

namespace velotune::eq {

// As the crossover commit: clamped to 20..20600 Hz, cut to 0.1 Hz, the
// nearest FrequencyTable entry; and no higher than 20000 Hz, where the
// page's next reload would put it anyway.
float SnapCrossoverFrequency(float hz);
// Clamped to kLevelLimits (-80..+10 dB), then the nearest 0.5 dB; zero
// is +0.0.
float SnapLevel(float db);

}  // namespace velotune::eq
