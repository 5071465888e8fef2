#pragma once
// A measurement as files: the text export that measurement programs and
// Fit EQ read ("*" header lines, then "freq spl phase" a line, '.' decimals
// whatever the locale), and the impulse response as a 32-bit float WAV.
// Both are written whole or not at all (model/AtomicFile.h). Stateless; any
// thread.

#include <string>

#include "measure/Measurement.h"

namespace velotune::measure {

// The text: header lines (settings, date, devices, delay), the column line
// "* Freq(Hz) SPL(dB) Phase(degrees)", then the fine curve.
std::string MeasurementText(const Measurement& m);

// False with `error` set ("cannot write m.txt: Permission denied").
bool WriteMeasurementText(const std::string& path, const Measurement& m, std::string& error);
bool WriteImpulseWav(const std::string& path, const Measurement& m, std::string& error);

}  // namespace velotune::measure
