/*
 * Reads frequency-response text into rising curve points. ReadCurveFile checks the file with stat,
 * reads its bytes, decodes them to UTF-8 and passes the text to ParseCurveText. ParseCurveText
 * cuts the text into lines and asks CurveLineFields for each line's numbers. CurveLineFields
 * decides for each line on its own whether commas separate fields or mark decimals (SplitFields),
 * then reads fields with ReadNumber until one fails. The first level out of bounds or frequency
 * that does not rise ends the parse with an error and no points.
 */
#include "fit/MeasurementText.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "eq/TextEncoding.h"

namespace velotune::fit {
namespace {

constexpr std::string_view kBlanks = " \t\r\v\f";

std::string_view Trimmed(std::string_view s) {
    const std::size_t first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    // The last non-blank cannot be npos once a first was found; " 20 " gives first 1, last 2, so
    // substr(1, 2) is "20".
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// The whole field as a number; a decimal comma is taken as a point.
bool ReadNumber(std::string_view field, bool decimalComma, double& out) {
    std::string text(Trimmed(field));
    // std::from_chars does not accept a leading '+', so "+3.2" would fail without this erase.
    if (text.starts_with('+')) text.erase(0, 1);
    if (decimalComma) {
        for (char& c : text) {
            if (c == ',') c = '.';
        }
    }
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    // The field counts only if from_chars used all of it: "20Hz" stops at 'H' and is no number.
    return ec == std::errc() && ptr == end;
}

// The fields between the separators. Which characters separate depends on
// the line's shape: a semicolon or a tab makes every comma a decimal comma;
// so does a blank between fields when no comma touches one ("20,5 -3,2");
// otherwise commas separate ("20.5,-3.2", "20, -3").
std::vector<std::string_view> SplitFields(std::string_view line, bool& decimalComma) {
    const bool semicolons = line.find(';') != std::string_view::npos;
    const bool tabs = line.find('\t') != std::string_view::npos;
    bool commaNextToBlank = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != ',') continue;
        const bool blankBefore = i > 0 && line[i - 1] == ' ';
        const bool blankAfter = i + 1 < line.size() && line[i + 1] == ' ';
        commaNextToBlank = commaNextToBlank || blankBefore || blankAfter;
    }
    const bool blanks = line.find(' ') != std::string_view::npos;
    // "20,5 -3,2" has a blank and no comma touching one, so it is decimal; "20, -3" has a comma
    // touching a blank and "20.5,-3.2" has no blank, so both split on commas.
    decimalComma = semicolons || tabs || (blanks && !commaNextToBlank);
    const std::string_view separators = decimalComma ? std::string_view(" \t;") : std::string_view(" \t,;");

    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(separators, at);
        if (start == std::string_view::npos) break;
        // A field running to the end of the line gets npos here, which min turns into the line's
        // length.
        const std::size_t end = std::min(line.find_first_of(separators, start), line.size());
        fields.push_back(line.substr(start, end - start));
        at = end;
    }
    return fields;
}

std::string LineName(int line) { return "line " + std::to_string(line); }

std::string HzText(double hz) {
    std::array<char, 32> buffer{};
    const auto r =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), hz, std::chars_format::general, 6);
    return std::string(buffer.data(), r.ptr) + " Hz";
}

}  // namespace

std::vector<double> CurveLineFields(std::string_view line) {
    line = Trimmed(line);
    if (line.empty() || line.front() == '*' || line.front() == '#') return {};
    bool decimalComma = false;
    const std::vector<std::string_view> fields = SplitFields(line, decimalComma);
    std::vector<double> numbers;
    for (const std::string_view field : fields) {
        double value = 0;
        // Reading stops at the first field that is not a number, so "100 -3 x 5" gives two numbers
        // and a header such as "frequency,raw" gives none.
        if (!ReadNumber(field, decimalComma, value)) break;
        numbers.push_back(value);
    }
    // A frequency without a level is no point.
    if (numbers.size() < 2) return {};
    return numbers;
}

CurveRead ParseCurveText(std::string_view text) {
    CurveRead out;
    int lineNumber = 0;
    int lastLine = 0;
    std::size_t at = 0;
    // Using <= reads a last line that has no newline after it; a text ending in '\n' yields one
    // empty last line, which is skipped.
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        const std::vector<double> fields = CurveLineFields(line);
        if (fields.empty()) continue;
        const double frequency = fields[0];
        const double level = fields[1];
        // The negated comparison also drops a NaN frequency; a DC row at 0 Hz is skipped, not an
        // error.
        if (!(frequency > 0) || !std::isfinite(frequency) || !std::isfinite(level)) continue;
        // A single out-of-bounds level rejects the whole text, not just that line.
        if (std::abs(level) > kMaxCurveLevelDb) {
            char figure[32];
            std::snprintf(figure, sizeof figure, "%.6g", level);  // at most 13 characters
            out.error = "the level " + std::string(figure) + " dB on " + LineName(lineNumber) +
                        " is no measurement's (beyond " + std::to_string(static_cast<int>(kMaxCurveLevelDb)) +
                        " dB either way)";
            out.points.clear();
            return out;
        }
        // Equal frequencies count as not rising. lastLine is the line of the last kept point, so
        // the message names it correctly even when skipped lines lie between.
        if (!out.points.empty() && frequency <= out.points.back().frequency) {
            out.error = "the frequencies must rise from line to line: " + HzText(frequency) + " on " +
                        LineName(lineNumber) + " follows " + HzText(out.points.back().frequency) + " on " +
                        LineName(lastLine);
            out.points.clear();
            return out;
        }
        out.points.push_back({frequency, level});
        lastLine = lineNumber;
    }
    // The count is checked only after all lines, so a text of nine good points fails here with "9
    // usable points".
    if (out.points.size() < kMinCurvePoints) {
        out.error = std::to_string(out.points.size()) + " usable points of frequency and level; at least " +
                    std::to_string(kMinCurvePoints) + " are needed";
        out.points.clear();
    }
    return out;
}

CurveRead ReadCurveFile(const std::string& path) {
    // Only a regular file is read (never a device or a folder).
    // The reason is the system's, as for every file the tools open.
    struct stat st {};
    // stat comes before opening, so a device or folder is refused before any read, and the size
    // cap applies before the buffer is allocated.
    if (::stat(path.c_str(), &st) != 0) return {{}, "cannot open " + path + ": " + std::strerror(errno)};
    if (!S_ISREG(st.st_mode)) return {{}, "cannot open " + path + ": not a regular file"};
    if (static_cast<std::size_t>(st.st_size) > kMaxCurveFileBytes)
        return {{}, path + " is too large for a curve"};
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A short read, such as a file that shrank after stat, leaves the stream failed and is
    // reported.
    if (!in) return {{}, "cannot read " + path + ": " + std::strerror(errno)};
    CurveRead read = ParseCurveText(eq::Utf8OfFileBytes(bytes));
    // The parser's message names lines only; the path is put in front here.
    if (!read.ok()) read.error = path + ": " + read.error;
    return read;
}

}  // namespace velotune::fit
