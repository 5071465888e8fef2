#pragma once
// What a value typed into a channel page's edit becomes when it is committed:
// clamped to its range and snapped to the table the value is chosen from,
// with the table index its arrows then step from. The pages and the import of
// equaliser files share these, so that a file sets only what a user could
// have typed. Pure; any thread.

namespace velotune {

struct TableValue {
    float value;
    int index;
};

// Clamped to kBandGainLimits (-24..+12 dB), cut to 0.1 dB, the nearest
// GainTable entry (a typed 12 is 12.0).
TableValue CommitBandGain(float db);
// Clamped to kBandFrequencyLimits (20..20000 Hz), the nearest of all
// FrequencyTable entries (20 Hz gives 20.1).
TableValue CommitBandFrequency(float hz);
// Clamped to kBandQLimits (0.4..128), the nearest QTable entry.
TableValue CommitBandQ(float q);
// A crossover: clamped to kCrossoverFrequencyLimits (20..20600 Hz), cut to
// 0.1 Hz, the nearest FrequencyTable entry.
TableValue CommitCrossoverFrequency(float hz);

}  // namespace velotune
