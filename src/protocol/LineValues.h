#pragma once
// How each cell's value travels on the line, and what the processor's report
// of it means.
//
// A value goes out cut to hundredths (toward zero) or to a whole number, and
// the processor reports what it received: the default Q of 0.7 (held as
// 0.699999988) goes out and comes back as 0.69. The band gains, frequencies
// and Q values and the crossover frequencies are chosen from fixed tables,
// and no two entries of a table look alike on the line, so a report that is
// an entry's form on the line stands for that entry. Taking it back as the
// entry keeps a Download, an Upload and the next Download sending the same
// bytes; taken as reported it would lose a hundredth on every round.
//
// Pure; any thread.

#include <optional>

namespace velotune::protocol {

// How a cell's value travels in its frame.
enum class Carried {
    None,         // in no frame (the spare cells)
    Hundredths,   // sign, 8-bit integer part, hundredths (levels, band gains)
    Frequency,    // 16-bit integer part, hundredths
    Tenths8,      // 8-bit integer part, hundredths, no sign (Q, delay)
    SignedWhole,  // sign and 8-bit integer part (limiter threshold)
    Byte,         // 8-bit integer part (ratio, types, phase, location)
    Word,         // 16-bit integer part (attack, release)
    Mute,         // cell + 2 as a byte
};

Carried CarriedOf(int cell);

// The value the processor holds after receiving `value` for `cell`.
float ValueOnTheLine(int cell, float value);

// The table entry a reported value stands for: for a band gain, frequency or
// Q and a crossover frequency, the entry whose form on the line the report
// is; nothing for other values and other cells, which are taken as reported.
std::optional<float> TableEntryReported(int cell, float reported);

}  // namespace velotune::protocol
