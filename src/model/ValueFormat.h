#pragma once
// Shared routines of the channel pages and the graph: table searches, clamps,
// steps, and the text of a value. Arithmetic is single precision unless a
// routine says otherwise; the results are part of what the user sees and of
// what is sent, so the exact steps matter.
//
// Texts and parsing always behave as the "C" locale (decimal point ".", no
// grouping), whatever locale the process runs in. Stateless: any thread.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/ValueTables.h"

namespace velotune {

// The value widened to double, printed as "%.0f", "%.1f" or "%.2f" would in
// the "C" locale. Tenths only: "-0.0" becomes "0". Any other kind: "".
std::string FormatValue(float value, FormatKind kind);

// The general number format of the edits' data exchange: "%g" with six
// significant digits, no trailing zeros ("63", "0.7", "-2").
std::string FormatGeneral(float value);

// A number as a user types it into an edit: optional blanks around an
// optional sign and a decimal number ("12", "-0.7", "+3.", ".5", "1e3").
// Anything else, an empty text, "inf"/"nan", or a value beyond the float
// range is no number: nullopt.
std::optional<float> ParseNumber(std::string_view text);

// Cuts the value to what FormatValue shows, reads that text back as a double
// and narrows it to float; stores the result into `value` and returns it.
// The pages call it with Tenths. A kind without a text leaves the value as it
// was.
float TrimDecimals(float& value, FormatKind kind);

// Index of the entry among the first `count` entries of `table` nearest to
// `value` (single-precision distances); equal distances keep the lower index.
// Count 0, or a value that is not a number, gives 0. A count beyond the
// table searches the whole table.
int NearestIndex(std::span<const float> table, float value, std::size_t count);

// Position of the first GainTable entry exactly equal to `gain`, stored into
// `index` and returned; with no such entry `index` is returned unchanged.
int GainIndexOf(float gain, int& index);

// Low first, then high: a range with low > high ends at high.
int ClampIndex(int& index, int low, int high);
// Same order of tests; a value that is not a number stays as it is.
float ClampValue(float& value, float low, float high);

// value ± step in single precision.
float StepValue(float& value, float step, bool up);
// value widened to double, ± 0.1 (double), narrowed back to float.
float StepTenth(float& value, bool up);

}  // namespace velotune
