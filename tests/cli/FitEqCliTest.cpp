// velotune-cli fit-eq and response --plot, run as the user runs them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "model/ChannelLayout.h"
#include "model/PresetFile.h"
#include "support/CliFolderTest.h"

namespace velotune {
namespace {

using testing::Outcome;
using testing::Slurp;

// A measurement export: a comment head, then "frequency level phase",
// a point every 1/24 octave; 80 dB with +5 dB about 120 Hz, -4 dB about
// 2.5 kHz.
std::string Measurement() {
    // The two header lines start with '*' and carry no numbers; the rows appended below are the
    // data.
    std::string text = "* Measurement data measured by a microphone\n* Freq(Hz) SPL(dB) Phase(degrees)\n";
    // Each step multiplies by 2^(1/24), so points sit 1/24 octave apart: from 15 Hz, k steps give
    // 15·2^(k/24), which stays under 24000 up to k = 255, 256 rows in all.
    for (double hz = 15.0; hz < 24000.0; hz *= std::exp2(1.0 / 24)) {
        const auto bump = [hz](double at, double db) {
            // u is the distance from `at` in units of 0.4 octave, so the bump is a bell on a
            // log-frequency axis. At 0.4 octave away about 37% of `db` remains. One octave from
            // 120 Hz (240 Hz) gives u = 2.5, so about 0.01 dB of the +5 dB is left.
            const double u = std::log2(hz / at) / 0.4;
            return db * std::exp(-u * u);
        };
        char line[64];
        // Every row is "frequency level 0.0": phase is always zero and the level is the 80 dB base
        // plus both bumps. The longest row, near 24 kHz, fits easily in 64 bytes.
        std::snprintf(line, sizeof line, "%.3f %.3f 0.0\n", hz, 80.0 + bump(120, 5) + bump(2500, -4));
        text += line;
    }
    return text;
}

// Each test starts from a folder holding p.vtp with the factory bank and m.txt with the synthetic
// measurement.
class FitEqCli : public testing::CliFolderTest {
protected:
    void SetUp() override {
        CliFolderTest::SetUp();
        preset = Path("p.vtp");
        // The ASSERT stops the test at once if the preset cannot be written, so no command below
        // runs without its input.
        ASSERT_TRUE(WritePresetFile(preset, FactoryModeBank()));
        // The temporary stream is flushed and closed at the end of the statement, so m.txt is
        // complete before any command reads it.
        std::ofstream(Path("m.txt")) << Measurement();
    }
    std::string preset;
};

TEST_F(FitEqCli, FitsTheBassBandsAndWritesOnlyThem) {
    const std::string out = Path("out.vtp");
    // Paths are quoted so a folder name with spaces stays one argument. "--mode 2" is counted from
    // 1, which is why the changed cells are later expected at mode index 1.
    const Outcome o = Run("fit-eq '" + preset + "' '" + Path("m.txt") + "' --mode 2 --channel bass -o '" + out + "'");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("band 1: "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("band 2: locked\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("band 10: "), std::string::npos) << o.out;
    // "measurement + EQ vs target: RMS 0.21 dB, max 0.60 dB at 2.5 kHz (40 Hz–16 kHz)"
    const std::size_t line = o.out.find("measurement + EQ vs target: RMS ");
    ASSERT_NE(line, std::string::npos) << o.out;
    EXPECT_LT(std::stod(o.out.substr(line + 33)), 0.5) << o.out;
    // With no --range given, the report covers 40 Hz to 16 kHz, written with an en dash.
    EXPECT_NE(o.out.find("(40 Hz\u201316 kHz)\n"), std::string::npos) << o.out;

    // The input preset serves as the baseline, because fit-eq writes only to the -o file.
    const PresetReadResult before = ReadPresetFile(preset);
    const PresetReadResult after = ReadPresetFile(out);
    ASSERT_EQ(after.status, PresetReadStatus::Ok);
    const ChannelLayout& bass = ChannelLayoutOf(ChannelId::BassOutput);
    int changed = 0;
    // Every cell of every mode is compared. A changed cell must lie in mode index 1 and be the
    // gain, frequency or Q cell of a bass band other than the locked one.
    for (int k = 0; k < kModeCount; ++k) {
        for (int n = 0; n < kCellCount; ++n) {
            const float was = before.modes[static_cast<std::size_t>(k)][static_cast<std::size_t>(n)];
            const float is = after.modes[static_cast<std::size_t>(k)][static_cast<std::size_t>(n)];
            // Exact float equality: cells the fit did not touch must come back unchanged through
            // the write and the read.
            if (was == is) continue;
            ++changed;
            EXPECT_EQ(k, 1) << "cell " << n;
            bool freeBandCell = false;
            for (int b = 0; b < kBandCount; ++b) {
                freeBandCell = freeBandCell || (b != bass.lockedBand &&
                                                (n == bass.gainCell(b) || n == bass.frequencyCell(b) || n == bass.qCell(b)));
            }
            EXPECT_TRUE(freeBandCell) << "cell " << n;
        }
    }
    // Without this check, a fit that changed nothing would pass both loops without any failure.
    EXPECT_GT(changed, 0);
}

TEST_F(FitEqCli, ErrorsWriteNothing) {
    // nine.txt holds nine points, all within 40 Hz–16 kHz, and is expected to be refused for its
    // count. low.txt holds ten points from 10 to 19 Hz, none of them in that range.
    std::ofstream(Path("nine.txt")) << "20 1\n40 1\n80 1\n160 1\n320 1\n640 1\n1280 1\n2560 1\n5120 1\n";
    std::ofstream(Path("low.txt")) << "10 1\n11 1\n12 1\n13 1\n14 1\n15 1\n16 1\n17 1\n18 1\n19 1\n";
    const std::string m = " '" + Path("m.txt") + "'";
    const std::string head = "fit-eq '" + preset + "'";
    const std::string tail = " --mode 1 --channel input -o '" + Path("out.vtp") + "'";
    // `message` is a fragment searched for in stderr, not the whole text. Status 1 marks a file
    // that cannot be read or used, and status 2 marks bad arguments.
    struct Case {
        std::string args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {head + " '" + Path("missing.txt") + "'" + tail, 1, "missing.txt: No such file or directory"},
        {head + " '" + Path("nine.txt") + "'" + tail, 1, "9 usable points"},
        {head + " '" + Path("low.txt") + "'" + tail, 1, "no point of the measurement lies in 40 Hz\u201316 kHz"},
        {head + m + tail + " --target '" + Path("nine.txt") + "'", 1, "target "},
        {head + m + tail + " --target tilt:steep", 1, "tilt:DB_PER_OCTAVE"},
        {head + m + tail + " --range 16000-40", 2, "the range must rise"},
        {head + m + tail + " --max-boost 15", 2, "0 to 12 dB"},
        {head + m + tail + " --max-boost lots", 2, "0 to 12 dB"},
        {head + m + " --mode 1 --channel input", 2, "-o"},
        {"fit-eq '" + Path("missing.vtp") + "'" + m + tail, 1, "cannot open"},
    };
    for (const Case& c : cases) {
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.status, c.status) << c.args << "\n" << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.args << "\n" << o.err;
        // No case succeeds, so out.vtp must still be absent after each one: a refused run leaves
        // no partial preset behind.
        EXPECT_FALSE(std::filesystem::exists(Path("out.vtp"))) << c.args;
    }
}

// Width and height from a PNG's header; 0 when it is none.
std::pair<unsigned, unsigned> PngSize(const std::string& bytes) {
    // 24 bytes cover the 8-byte signature and then the IHDR chunk's length, type, width and
    // height, which end at byte 24.
    if (bytes.size() < 24 || bytes.substr(0, 8) != "\x89PNG\r\n\x1a\n") return {0, 0};
    const auto be32 = [&bytes](std::size_t at) {
        unsigned v = 0;
        // The bytes are assembled big-endian. Casting to unsigned char keeps bytes at 0x80 and
        // above from sign-extending into the upper bits.
        for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    return {be32(16), be32(20)};
}

TEST_F(FitEqCli, ResponsePlot) {
    const std::string png = Path("plot.png");
    const std::string base = "response '" + preset + "' --mode 1 --channel treble";
    Outcome o = Run(base + " --plot '" + png + "' --measurement '" + Path("m.txt") + "' --target tilt:-0.5");
    // In a build without pictures, --plot fails with status 1 and nothing else is checked.
    if (!VELOTUNE_CLI_PICTURES) {
        EXPECT_EQ(o.status, 1);
        return;
    }
    ASSERT_EQ(o.status, 0) << o.err;
    // With no size option, the chart comes out 1200 by 640 pixels.
    EXPECT_EQ(PngSize(Slurp(png)), std::make_pair(1200u, 640u));
    // A plot with neither a measurement nor a target also succeeds.
    ASSERT_EQ(Run(base + " --plot '" + png + "'").status, 0);

    // Each of these three argument combinations is refused as a usage error (status 2), including
    // --measurement given without --plot.
    EXPECT_EQ(Run(base + " --png a.png --plot '" + png + "'").status, 2);
    EXPECT_EQ(Run(base + " --measurement '" + Path("m.txt") + "'").status, 2);
    EXPECT_EQ(Run(base + " --plot '" + png + "' --target flat").status, 2);
    // Removing the earlier chart first lets the last check prove that a run with a missing
    // measurement writes nothing.
    std::filesystem::remove(png);
    EXPECT_EQ(Run(base + " --plot '" + png + "' --measurement '" + Path("none.txt") + "'").status, 1);
    EXPECT_FALSE(std::filesystem::exists(png));
}

// The chart is written in the format its name's extension names, whatever
// the case; a name Qt has no writer for gets nothing, not a PNG.
TEST_F(FitEqCli, ResponsePlotFormats) {
    if (!VELOTUNE_CLI_PICTURES) GTEST_SKIP() << "a build without Qt draws no pictures";
    struct Case {
        std::string name;
        std::string starts;  // "" refused
    };
    const Case cases[] = {
        {"plot.png", "\x89PNG\r\n\x1a\n"},
        {"plot.JPG", "\xff\xd8\xff"},
        {"plot.jpeg", "\xff\xd8\xff"},
        {"plot.svg", "<?xml"},
        {"plot.gif", ""},
        {"plot.txt", ""},
        {"plot", ""},
        {"plot.svg.d/chart", ""},
    };
    // With this folder in place, "plot.svg.d/chart" names a file with no extension inside an
    // existing folder. Its refusal therefore comes from the missing extension, not from a missing
    // directory.
    std::filesystem::create_directory(Path("plot.svg.d"));
    const std::string base = "response '" + preset + "' --mode 1 --channel treble --plot ";
    for (const Case& c : cases) {
        const Outcome o = Run(base + "'" + Path(c.name) + "'");
        const std::string bytes = Slurp(Path(c.name));
        if (c.starts.empty()) {
            EXPECT_EQ(o.status, 1) << c.name;
            // A refused name gets an error listing the supported extensions.
            EXPECT_NE(o.err.find(".png, .ppm, .svg"), std::string::npos) << c.name << ": " << o.err;
            EXPECT_FALSE(std::filesystem::exists(Path(c.name))) << c.name;
        } else {
            EXPECT_EQ(o.status, 0) << c.name << ": " << o.err;
            // Only the leading bytes are compared. "plot.JPG" passing shows that the extension is
            // matched without regard to case.
            EXPECT_EQ(bytes.substr(0, c.starts.size()), c.starts) << c.name;
        }
    }
    // The SVG must hold an svg element, not just the XML declaration its first bytes show.
    EXPECT_NE(Slurp(Path("plot.svg")).find("<svg"), std::string::npos);
}

}  // namespace
}  // namespace velotune
