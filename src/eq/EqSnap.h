#pragma once
// The values an imported filter can take, snapped the way a typed commit on
// a channel page snaps them, so that what a file sets is what the user could
// have typed. Pure; any thread.

namespace velotune::eq {

// Clamped to 20..20000 Hz, then the nearest FrequencyTable entry.
float SnapBandFrequency(float hz);
// Clamped to 0.4..128, then the nearest QTable entry.
float SnapBandQ(float q);
// Clamped to -24..+12 dB, cut to 0.1 dB, then that GainTable entry.
float SnapBandGain(float db);
// As the crossover commit: clamped to 20..20600 Hz, cut to 0.1 Hz, the
// nearest FrequencyTable entry; and no higher than 20000 Hz, where the
// page's next reload would put it anyway.
float SnapCrossoverFrequency(float hz);
// Clamped to the level sliders' -80..+10 dB, then the nearest 0.5 dB.
float SnapLevel(float db);

}  // namespace velotune::eq
