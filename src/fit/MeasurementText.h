#pragma once
// Frequency responses as measurement programs export them, and as target
// curves are written: one point a line, "frequency level [phase ...]", the
// fields separated by spaces, tabs, commas or semicolons. Lines starting
// with '*' or '#' are comments; a line that does not start with two numbers
// (a column header such as "frequency,raw", a unit line) is skipped. A
// decimal comma is read as a decimal point when something else separates
// the fields: "20,5;-3,2", "20,5\t-3,2" and "20,5 -3,2" are 20.5 Hz at
// -3.2 dB, while "20.5,-3.2" and "20, -3" are comma-separated. Stateless;
// any thread.

#include <string>
#include <string_view>
#include <vector>

namespace velotune::fit {

// A linear-frequency export of a long measurement runs to a few megabytes;
// anything far larger is not a curve.
inline constexpr std::size_t kMaxCurveFileBytes = 32u << 20;

// A curve needs at least this many points to be worth fitting to.
inline constexpr std::size_t kMinCurvePoints = 10;
// No measurement has a level beyond this many dB either way; a file that
// does is no measurement (a misread column, a corrupt export).
inline constexpr double kMaxCurveLevelDb = 200.0;

struct CurvePoint {
    double frequency;  // Hz, > 0
    double levelDb;
};

struct CurveRead {
    std::vector<CurvePoint> points;  // frequencies strictly increasing
    std::string error;               // empty when the points are usable
    bool ok() const { return error.empty(); }
};

// The points of a text already decoded to UTF-8. A point at 0 Hz or below
// (a DC row) or with a value that is not finite is left out. Fewer than
// kMinCurvePoints points, a frequency that does not rise above the one
// before it, or a level beyond kMaxCurveLevelDb, is an error naming the line.
CurveRead ParseCurveText(std::string_view text);

// The file read (as any text file: UTF-8 or UTF-16 with its mark) and
// parsed; the error names the file.
CurveRead ReadCurveFile(const std::string& path);

// The fields of one data line: what ParseCurveText reads it as. Empty for
// a line that holds no numbers where it should; exposed for the tests.
std::vector<double> CurveLineFields(std::string_view line);

}  // namespace velotune::fit
