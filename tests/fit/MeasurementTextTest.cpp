// Reading measured and target curves from the text that measurement
// programs export.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "fit/MeasurementText.h"
#include "support/TempFolderTest.h"

namespace velotune::fit {
namespace {

// Ten points, 20 Hz doubling, written with `line` ("%f" for frequency, "%l"
// for level), after `head`.
std::string TenPoints(const std::string& head, const std::string& line) {
    // Each of the ten rows fills a copy of line. hz doubles from 20, so k = 9 gives 20·2^9 = 10240
    // Hz with level -9, and the first row's level is written "-0".
    std::string text = head;
    double hz = 20.0;
    for (int k = 0; k < 10; ++k, hz *= 2) {
        std::string row = line;
        const auto put = [&row](const std::string& key, std::string value) {
            // Replaces only the first occurrence of key; a template lacking %f or %l would make
            // find return npos, and replace would then throw std::out_of_range.
            row.replace(row.find(key), key.size(), value);
        };
        // Frequencies are written as whole numbers, so every row's frequency is exact in the text.
        put("%f", std::to_string(static_cast<int>(hz)));
        put("%l", "-" + std::to_string(k));
        text += row + "\n";
    }
    return text;
}

TEST(CurveText, ReadsEachLineByItsShape) {
    struct Case {
        const char* line;
        std::vector<double> fields;
    };
    const Case cases[] = {
        {"20 -3.5", {20, -3.5}},
        {"  20.5\t-3.2\t45.0 ", {20.5, -3.2, 45}},
        {"20.5,-3.2", {20.5, -3.2}},
        {"20.5, -3.2, 12", {20.5, -3.2, 12}},
        {"20,-3", {20, -3}},                // commas alone separate
        {"20,5;-3,2", {20.5, -3.2}},        // semicolons: decimal commas
        {"20,5;-3,2;17,25", {20.5, -3.2, 17.25}},
        {"20.5;-3.2", {20.5, -3.2}},
        {"20,5\t-3,2", {20.5, -3.2}},       // tabs: decimal commas
        {"20,5 -3,2", {20.5, -3.2}},        // a blank between fields, commas inside them
        {"+1e3 +2.5", {1000, 2.5}},
        {"1000 2.5 phase", {1000, 2.5}},    // what follows the numbers is ignored
        {"* Freq(Hz) SPL(dB) Phase(degrees)", {}},
        {"# comment 20 30", {}},
        {"frequency,raw", {}},
        {"Freq;SPL", {}},
        {"20", {}},                         // a frequency without a level
        {"20 dB", {}},
        {"20x -3", {}},
        {"", {}},
    };
    // Fields are compared as whole vectors, so an empty vector means the line gives no point at
    // all.
    for (const Case& c : cases) EXPECT_EQ(CurveLineFields(c.line), c.fields) << c.line;
}

TEST(CurveText, ReadsWholeFilesOfEachForm) {
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"measurement export with a comment head",
         TenPoints("* Measurement data\n* Freq(Hz) SPL(dB) Phase(degrees)\n*\n", "%f %l 12.5")},
        {"two-column CSV with a header", TenPoints("frequency,raw\n", "%f,%l")},
        {"semicolons and decimal commas", TenPoints("Freq;dB\n", "%f,0;%l,0")},
        {"Windows line ends, a DC row and blank lines", "0 -99\r\n\r\n" + TenPoints("", "%f\t%l\r")},
        {"hash comments between points", TenPoints("# a\n", "%f %l\n# between")},
    };
    for (const Case& c : cases) {
        // Every form must read as the same ten points, whatever its head, separators, line ends or
        // comment lines. The "%f\t%l\r" template plus the appended \n gives Windows line ends, and
        // the 0 Hz row before it is not among the ten.
        const CurveRead read = ParseCurveText(c.text);
        ASSERT_TRUE(read.ok()) << c.name << ": " << read.error;
        ASSERT_EQ(read.points.size(), 10u) << c.name;
        EXPECT_EQ(read.points.front().frequency, 20.0) << c.name;
        EXPECT_EQ(read.points.back().frequency, 10240.0) << c.name;
        EXPECT_EQ(read.points.back().levelDb, -9.0) << c.name;
    }
}

TEST(CurveText, BadFilesAreErrorsWithoutPoints) {
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"nine points", TenPoints("", "%f %l").substr(TenPoints("", "%f %l").find('\n') + 1),
         "9 usable points of frequency and level; at least 10 are needed"},
        {"empty", "", "0 usable points"},
        {"not a curve", "[Settings]\nPreamp: -3 dB\nFilter 1: ON PK Fc 100 Hz Gain 3 dB Q 1\n", "0 usable points"},
        {"falling frequencies", TenPoints("", "%f %l") + "100 3\n",
         "the frequencies must rise from line to line: 100 Hz on line 11 follows 10240 Hz on line 10"},
        {"a repeated frequency", "20 1\n20 2\n" + TenPoints("", "%f %l"), "20 Hz on line 2 follows 20 Hz on line 1"},
        {"NaN levels are not points", TenPoints("", "%f nan #%l"), "0 usable points"},
        // A level no measurement can have is refused with its line, not fitted.
        {"a level of 1e300 dB", "20 1\n25 1e300\n" + TenPoints("", "%f %l"),
         "the level 1e+300 dB on line 2 is no measurement's (beyond 200 dB either way)"},
        {"a level of -201 dB", TenPoints("", "%f %l") + "20000 -201\n", "the level -201 dB on line 11"},
    };
    // In the nine-point case, the substring after the first newline drops the 20 Hz row.
    for (const Case& c : cases) {
        const CurveRead read = ParseCurveText(c.text);
        // Each expected text need only appear within the error, and a bad file never returns some
        // of its points.
        EXPECT_NE(read.error.find(c.error), std::string::npos) << c.name << ": " << read.error;
        EXPECT_TRUE(read.points.empty()) << c.name;
    }
}

// TempFolderTest supplies the Path helper and the dir folder these tests write into.
class CurveFile : public testing::TempFolderTest {};

TEST_F(CurveFile, ErrorsNameTheFile) {
    const std::string path = Path("short.txt");
    // The temporary stream is destroyed at the end of this statement, closing the file so both
    // lines are on disk before it is read.
    std::ofstream(path) << "20 1\n40 2\n";
    // An error from a file's content is prefixed with its path; an error on opening begins with
    // "cannot open" instead.
    EXPECT_EQ(ReadCurveFile(path).error, path + ": 2 usable points of frequency and level; at least 10 are needed");
    EXPECT_EQ(ReadCurveFile(Path("missing.txt")).error,
              "cannot open " + Path("missing.txt") + ": No such file or directory");
    // Opening a folder is refused as not a regular file.
    EXPECT_EQ(ReadCurveFile(dir).error, "cannot open " + dir + ": not a regular file");

    // A file saved as UTF-16 by a Windows editor reads as any other.
    const std::string text = TenPoints("", "%f %l");
    // FF FE is the little-endian UTF-16 byte order mark, and each ASCII character followed by a
    // zero byte is its little-endian UTF-16 unit.
    std::string utf16 = "\xFF\xFE";
    for (const char c : text) utf16 += std::string{c, '\0'};
    // Written in binary so no byte is changed on the way to disk.
    std::ofstream(Path("utf16.txt"), std::ios::binary) << utf16;
    EXPECT_EQ(ReadCurveFile(Path("utf16.txt")).points.size(), 10u);
}

}  // namespace
}  // namespace velotune::fit
