// velotune-cli's offline commands, run as the user runs them.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "eq/EqExport.h"
#include "graph/math/ChannelResponse.h"
#include "model/PresetFile.h"
#include "model/ValueTables.h"
#include "support/CliFolderTest.h"
#include "velotune/Version.h"

namespace velotune {
namespace {

using testing::Outcome;
using testing::Slurp;

// Run(args) gives an Outcome with the exit status, standard output and standard error of one
// velotune-cli call; Path names a file in the fixture's folder, and Path("") the folder itself, as
// the "Is a directory" case shows.
class Cli : public testing::CliFolderTest {};

TEST_F(Cli, ExitStatusesAndMessages) {
    // Starts like a preset but is far too short, so reading it fails; cases on this file with
    // status 2 show that their arguments are refused before the file is read.
    std::ofstream(Path("short.vtp")) << "VelotuneFile&&&Preset";
    ASSERT_TRUE(WritePresetFile(Path("good.vtp"), FactoryModeBank()));
    // Single quotes keep the folder path one argument on the command line.
    const std::string good = "'" + Path("good.vtp") + "'";
    // A folder that does not exist, so a write there fails with "No such file or directory".
    const std::string noFolder = Path("no/such/folder.vtp");
    struct Case {
        std::string args;
        int status;
        std::string err = {};  // when given, the whole of stderr
    };
    // Status 0 is help, 1 a failure while running, 2 a usage error; "--mode 0" on a.vtp, which
    // does not exist, still gives 2, so arguments are checked before any file is opened.
    const Case cases[] = {
        {"--help", 0},
        {"show --help", 0},
        {"", 2},
        {"frobnicate", 2},
        {"defaults", 2},
        {"defaults '" + noFolder + "'", 1, "cannot write " + noFolder + ": No such file or directory"},
        {"show", 2},
        {"show '" + Path("missing.vtp") + "'", 1, "cannot open " + Path("missing.vtp") + ": No such file or directory"},
        {"show '" + Path("") + "'", 1, "cannot open " + Path("") + ": Is a directory"},
        {"show '" + Path("short.vtp") + "'", 1},
        {"show '" + Path("short.vtp") + "' --yaml", 2},
        {"response '" + Path("short.vtp") + "' --mode 1 --channel bass", 1},
        {"response '" + Path("short.vtp") + "' --mode 5 --channel bass", 2},
        {"response '" + Path("short.vtp") + "' --mode 1 --channel sub", 2},
        {"response '" + Path("short.vtp") + "' --mode 1", 2},
        {"response '" + Path("short.vtp") + "' --mode", 2},
        {"import-eq '" + Path("short.vtp") + "' --mode 1 --channel input", 2},
        {"import-eq '" + Path("short.vtp") + "' eq.txt --mode 1 --channel input", 1},
        {"import-eq " + good + " '" + Path("room.txt") + "' --mode 1 --channel input", 1,
         "cannot read " + Path("room.txt") + ": No such file or directory"},
        {"import-eq a.vtp eq.txt --mode 0 --channel input", 2},
        {"export-eq '" + Path("short.vtp") + "' --mode 1 --channel bass -o", 2},
        {"export-eq '" + Path("short.vtp") + "' --mode 1 --channel bass", 1},
        {"export-eq " + good + " --mode 1 --channel bass -o '" + noFolder + "'", 1,
         "cannot write " + noFolder + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.status, c.status) << c.args;
        // Only the help cases exit 0 in this table, so every success must print the usage text.
        if (c.status == 0) {
            EXPECT_NE(o.out.find("usage: velotune-cli"), std::string::npos) << c.args;
        } else {
            // One line on stderr for a failure; a usage error may add the help.
            EXPECT_TRUE(o.err.starts_with("velotune-cli:") || o.err.starts_with("usage:")) << c.args << ": " << o.err;
            // A run-time failure is exactly one line, so its message and newline make up all of
            // stderr.
            if (c.status == 1) {
                EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
            }
        }
        // The expected text leaves out the program prefix and the newline; both are added here.
        if (!c.err.empty()) {
            EXPECT_EQ(o.err, "velotune-cli: " + c.err + "\n") << c.args;
        }
    }
}

// The installed package is checked with this answer; the version comes from
// project() in CMakeLists.txt, so an unexpanded or empty one fails here too.
TEST_F(Cli, VersionNamesTheProgramAndTheProjectVersion) {
    // An empty constant, or one without a digit, fails here even when the program prints it
    // faithfully.
    ASSERT_FALSE(kVersion.empty());
    EXPECT_NE(kVersion.find_first_of("0123456789"), std::string_view::npos) << kVersion;
    const Outcome o = Run("--version");
    EXPECT_EQ(o.status, 0);
    // All of stdout is compared, so an extra line or trailing space also fails.
    EXPECT_EQ(o.out, "velotune-cli " + std::string(kVersion) + "\n");
    EXPECT_EQ(o.err, "");
}

TEST_F(Cli, DefaultsWritesTheFactoryBank) {
    const std::string path = Path("MySelf.vtp");
    ASSERT_EQ(Run("defaults '" + path + "'").status, 0);
    // Byte for byte what EncodePresetFile makes of the factory bank, not merely a file that reads
    // back to the same values.
    const auto expected = EncodePresetFile(FactoryModeBank());
    EXPECT_EQ(Slurp(path), std::string(expected.begin(), expected.end()));
}

TEST_F(Cli, ShowJsonReadsBackToTheSameFloats) {
    ModeBankValues bank = FactoryModeBank();
    // NaN, negative infinity, 0.1, signed zero, the smallest denormal, the largest float and one
    // third test that the JSON text keeps every bit.
    bank[0][5] = std::numeric_limits<float>::quiet_NaN();
    bank[1][7] = -std::numeric_limits<float>::infinity();
    bank[2][9] = 0.1f;
    bank[2][10] = -0.0f;
    bank[3][11] = std::numeric_limits<float>::denorm_min();
    bank[3][12] = 3.4028235e38f;
    bank[3][13] = 1.0f / 3.0f;
    const std::string path = Path("odd.vtp");
    ASSERT_TRUE(WritePresetFile(path, bank));
    const Outcome o = Run("show '" + path + "' --json");
    ASSERT_EQ(o.status, 0) << o.err;

    // {"modes": [[n, n, ...], [...], [...], [...]]}
    std::string text = o.out;
    ASSERT_TRUE(text.starts_with("{\"modes\": [[")) << text.substr(0, 40);
    ASSERT_TRUE(text.ends_with("]]}\n"));
    // Drops the 12 characters of {"modes": [[ and the 4 of ]]} with its newline, leaving numbers
    // split by commas, spaces and a ], [ between modes.
    text = text.substr(12, text.size() - 12 - 4);
    // Three ']' remain between the four modes, so three emplace_back calls give four lists; the
    // ',' appended to the text flushes the last token.
    std::vector<std::vector<std::string>> modes(1);
    std::string token;
    for (const char ch : text + ",") {
        if (ch == ' ' || ch == '[') continue;
        if (ch == ',' || ch == ']') {
            if (!token.empty()) modes.back().push_back(token);
            token.clear();
            if (ch == ']') modes.emplace_back();
        } else {
            token += ch;
        }
    }
    ASSERT_EQ(modes.size(), 4u);
    for (int k = 0; k < kModeCount; ++k) {
        ASSERT_EQ(modes[k].size(), static_cast<std::size_t>(kCellCount)) << k;
        for (int n = 0; n < kCellCount; ++n) {
            const std::string& t = modes[k][n];
            // JSON has no number for NaN or infinity, so those cells must be written as null.
            if (!std::isfinite(bank[k][n])) {
                EXPECT_EQ(t, "null");
                continue;
            }
            float parsed = 0.0f;
            // from_chars must consume the whole token; comparing bit patterns rather than values
            // tells -0.0 from 0.0 and catches any rounding.
            const auto r = std::from_chars(t.data(), t.data() + t.size(), parsed);
            ASSERT_TRUE(r.ec == std::errc{} && r.ptr == t.data() + t.size()) << t;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(parsed), std::bit_cast<std::uint32_t>(bank[k][n])) << t;
        }
    }
    // The readable table names the cells.
    const Outcome table = Run("show '" + path + "'");
    EXPECT_EQ(table.status, 0);
    EXPECT_NE(table.out.find("Bass Output low-pass frequency"), std::string::npos);
    // A fixed line count, so a missing or extra row of the table fails.
    EXPECT_EQ(std::count(table.out.begin(), table.out.end(), '\n'), 121);
}

TEST_F(Cli, ResponseCsv) {
    const std::string path = Path("factory.vtp");
    ASSERT_TRUE(WritePresetFile(path, FactoryModeBank()));
    const std::string bands = "band1,band2,band3,band4,band5,band6,band7,band8,band9,band10";
    struct Case {
        const char* channel;
        ChannelId id;
        std::string header;
    };
    // Each channel adds its own filter columns before total: treble a high-pass, bass a high-pass
    // and a low-pass, input neither.
    const Case cases[] = {
        {"input", ChannelId::Input, "index,frequency," + bands + ",total"},
        {"treble", ChannelId::TrebleOutput, "index,frequency," + bands + ",highpass,total"},
        {"bass", ChannelId::BassOutput, "index,frequency," + bands + ",highpass,lowpass,total"},
    };
    for (const Case& c : cases) {
        // "--mode 4" is the fourth mode, index 3 of FactoryModeBank() in the expected response
        // below.
        const Outcome o = Run("response '" + path + "' --channel " + c.channel + " --mode 4");
        ASSERT_EQ(o.status, 0) << o.err;
        std::istringstream lines(o.out);
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, c.header);
        ResponseTable expected;
        graph::ComputeChannelResponse(FactoryModeBank()[3], c.id, expected);
        int rows = 0;
        while (std::getline(lines, line)) {
            std::vector<std::string> fields;
            std::stringstream split(line);
            for (std::string f; std::getline(split, f, ',');) fields.push_back(f);
            // Every row has as many fields as the header has names.
            ASSERT_EQ(fields.size(), std::count(c.header.begin(), c.header.end(), ',') + 1u);
            EXPECT_EQ(fields[0], std::to_string(rows));
            const std::string& total = fields.back();
            // At least six digits after the point, so printing alone cannot push the total past
            // the 1e-6 checked below.
            EXPECT_GE(total.size() - total.find('.') - 1, 6u) << total;
            EXPECT_NEAR(std::stod(total), expected.total()[static_cast<std::size_t>(rows)], 1e-6);
            // fields[2] is band1, compared with the table's first row.
            EXPECT_NEAR(std::stod(fields[2]), expected.row(0)[static_cast<std::size_t>(rows)], 1e-6);
            ++rows;
        }
        EXPECT_EQ(rows, 420);
    }
}

TEST_F(Cli, ImportEqReportsAndWritesThePreset) {
    const std::string preset = Path("p.vtp");
    ASSERT_TRUE(WritePresetFile(preset, FactoryModeBank()));
    std::ofstream(Path("eq.txt")) << "Preamp: -6,1 dB\n"
                                     "Filter 1: ON PK Fc 105 Hz Gain 6.4 dB Q 0.70\n"
                                     "Filter 2: ON LSC Fc 105 Hz Gain 6.4 dB Q 0.70\n"
                                     "Filter 3: ON LP Fc 3000 Hz\n"
                                     "what is this\n";
    const std::string out = Path("out.vtp");
    const Outcome o =
        Run("import-eq '" + preset + "' '" + Path("eq.txt") + "' --mode 2 --channel bass --exact -o '" + out + "'");
    ASSERT_EQ(o.status, 0) << o.err;
    // Of the three filter lines the peak and the low-pass are set and the shelf is skipped, with
    // its reason given.
    EXPECT_NE(o.out.find("2 of 3 filters set"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("band 1: Fc 105 Hz Gain 6.4 dB Q 0.70"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("skipped: shelving filters cannot be represented"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("low-pass: 12dB Butterworth at 3000 Hz"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("line 5: what is this -> not understood"), std::string::npos) << o.out;
    // The preset itself is untouched; the new file differs in mode 2's Bass Output only.
    const auto original = EncodePresetFile(FactoryModeBank());
    EXPECT_EQ(Slurp(preset), std::string(original.begin(), original.end()));
    const PresetReadResult written = ReadPresetFile(out);
    ASSERT_EQ(written.status, PresetReadStatus::Ok);
    // Mode 2 on the command line is modes[1]; the band's gain is expected to be the GainTable
    // entry shown, not the text's 6.4 itself.
    EXPECT_EQ(written.modes[1][BandGainCell(2, 1)], GainTable[304]);
    EXPECT_EQ(written.modes[1][cell::kBassLevel], -6.0f);
    EXPECT_EQ(written.modes[1][cell::kBassLowPassType], 3.0f);
    // Every other mode keeps its factory values.
    EXPECT_EQ(written.modes[0], FactoryModeBank()[0]);

    // Export writes what import reads back; without -o it goes to stdout.
    const Outcome exported = Run("export-eq '" + out + "' --mode 2 --channel bass");
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, eq::ExportEqText(written.modes[1], ChannelId::BassOutput));
    // Written with -o, the text is the same bytes as the stdout export.
    ASSERT_EQ(Run("export-eq '" + out + "' --mode 2 --channel bass -o '" + Path("back.txt") + "'").status, 0);
    EXPECT_EQ(Slurp(Path("back.txt")), exported.out);
    // Imported in place, into the original preset, it gives the same mode.
    ASSERT_EQ(Run("import-eq '" + preset + "' '" + Path("back.txt") + "' --mode 2 --channel bass").status, 0);
    EXPECT_EQ(ReadPresetFile(preset).modes, written.modes);
}

TEST_F(Cli, ImportEqWithoutAUsableFilterFailsAndWritesNothing) {
    const std::string preset = Path("p.vtp");
    ASSERT_TRUE(WritePresetFile(preset, FactoryModeBank()));
    // Its only filter is a high shelf, which --exact leaves unset, so no filter is usable.
    std::ofstream(Path("shelves.txt")) << "Preamp: -3 dB\nFilter 1: ON HS Fc 8000 Hz Gain 2 dB Q 0.7\n";
    const Outcome o = Run("import-eq '" + preset + "' '" + Path("shelves.txt") + "' --mode 1 --channel input --exact");
    // Status 1, with the report on stdout and the reason on stderr; the preset's bytes must be
    // unchanged.
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("nothing changed"), std::string::npos) << o.out;
    EXPECT_NE(o.err.find("no usable filter"), std::string::npos) << o.err;
    const auto original = EncodePresetFile(FactoryModeBank());
    EXPECT_EQ(Slurp(preset), std::string(original.begin(), original.end()));
    // A missing EQ file is a failure while running, not a usage error.
    EXPECT_EQ(Run("import-eq '" + preset + "' '" + Path("missing.txt") + "' --mode 1 --channel input").status, 1);
}

// Shelves and a graphic curve are fitted with the bands; the report ends
// with how close the set bands came to the file's response.
TEST_F(Cli, ImportEqFitsShelvesAndGraphicCurves) {
    const std::string preset = Path("p.vtp");
    ASSERT_TRUE(WritePresetFile(preset, FactoryModeBank()));
    std::ofstream(Path("shelves.txt")) << "Preamp: -3 dB\nFilter 1: ON LS 6dB Fc 120 Hz Gain 3 dB\n"
                                          "Filter 2: ON HS Fc 8000 Hz Gain 2 dB Q 0.7\n";
    // The report's last line: RMS and maximum deviation with two decimals each, over 20 Hz to 20
    // kHz; the $ makes it the very end of stdout.
    const std::regex last(
        R"(\nfile response vs set: RMS (\d+\.\d\d) dB, max (\d+\.\d\d) dB at [0-9.]+ Hz \(20 Hz–20 kHz\)\n$)");
    const struct {
        std::string file;
        double rmsDb;
    } cases[] = {{Path("shelves.txt"), 0.2}, {std::string(VELOTUNE_EQ_SAMPLES) + "/graphic-127.txt", 1.0}};
    for (const auto& c : cases) {
        // Without --exact, so shelves are fitted; both runs write the same out.vtp, so the check
        // after the loop sees the graphic curve's result.
        const Outcome o = Run("import-eq '" + preset + "' '" + c.file + "' --mode 3 --channel treble -o '" +
                              Path("out.vtp") + "'");
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out.find("-> fitted (part of the file's response)"), std::string::npos) << o.out;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(o.out, m, last)) << o.out;
        EXPECT_LE(std::stod(m[1]), c.rmsDb) << o.out;
        const PresetReadResult written = ReadPresetFile(Path("out.vtp"));
        ASSERT_EQ(written.status, PresetReadStatus::Ok);
        EXPECT_NE(written.modes[2], FactoryModeBank()[2]);
        EXPECT_EQ(written.modes[1], FactoryModeBank()[1]);
    }
    // After the graphic file, mode 3's Treble level is expected at -4.
    EXPECT_EQ(ReadPresetFile(Path("out.vtp")).modes[2][cell::kTrebleLevel], -4.0f);
}

// A UTF-16 configuration file with two sections and a NUL in a line: the
// section asked for is imported and the whole report reaches the terminal.
TEST_F(Cli, ImportEqSectionOfAUtf16File) {
    const std::string preset = Path("p.vtp");
    ASSERT_TRUE(WritePresetFile(preset, FactoryModeBank()));
    const std::u16string text = std::u16string(u"Preamp: -3 dB\r\nChannel: L\r\nFilter: ON PK Fc 1k Hz Gain -2 dB BW Oct 1.0\r\n") +
                                u"Channel: R\r\nPreamp: -1 dB\r\nFilter: ON PK Fc 2.5 kHz Gain 4 dB Q 2\r\n" +
                                u"noise" + std::u16string(1, u'\0') + u"here\r\nthe last line\r\n";
    // The UTF-16 little-endian byte order mark, then each code unit low byte first.
    std::string bytes = "\xFF\xFE";
    for (const char16_t u : text) bytes += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    // Binary mode keeps the \r\n pairs and the NUL as written.
    std::ofstream(Path("apo.txt"), std::ios::binary) << bytes;
    const std::string eq = " '" + preset + "' '" + Path("apo.txt") + "' --mode 1 --channel treble";

    // The section name matches regardless of case: "r" selects Channel: R.
    const Outcome o = Run("import-eq" + eq + " --section r -o '" + Path("r.vtp") + "'");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("(Channel: R): 1 of 1 filters set"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("not imported: in section L"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("line 7: noise\\x00here -> not understood\nline 8: the last line"), std::string::npos)
        << o.out;
    const CellValues r = ReadPresetFile(Path("r.vtp")).modes[0];
    // The R section's filter and Preamp, not L's, must be in the written mode.
    EXPECT_EQ(r[BandFrequencyCell(1, 1)], 2520.0f);
    EXPECT_EQ(r[cell::kTrebleLevel], -4.0f);

    // Without --section the first section is imported.
    ASSERT_EQ(Run("import-eq" + eq + " -o '" + Path("l.vtp") + "'").status, 0);
    const CellValues l = ReadPresetFile(Path("l.vtp")).modes[0];
    // L's "1k Hz" and "BW Oct 1.0" are expected as 1000 Hz and Q 1.4.
    EXPECT_EQ(l[BandFrequencyCell(1, 1)], 1000.0f);
    EXPECT_EQ(l[BandQCell(1, 1)], 1.4f);
    EXPECT_EQ(l[cell::kTrebleLevel], -3.0f);

    // An unknown section fails while running, and the message lists the sections found.
    const Outcome unknown = Run("import-eq" + eq + " --section C");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("no section 'C' in " + Path("apo.txt") + " (L, R)"), std::string::npos) << unknown.err;
}

TEST_F(Cli, ResponsePng) {
    const std::string preset = Path("p.vtp");
    ASSERT_TRUE(WritePresetFile(preset, FactoryModeBank()));
    const std::string png = Path("bass.png");
    // Headless, without a session's runtime folder, and nothing said about it.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = runtime ? runtime : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    const Outcome o = Run("response '" + preset + "' --mode 1 --channel bass --png '" + png + "'");
    if (runtime) ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    // VELOTUNE_CLI_PICTURES is false in a build without Qt; then --png must fail with status 1 and
    // say so.
    if (!VELOTUNE_CLI_PICTURES) {
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find("without Qt"), std::string::npos) << o.err;
        return;
    }
    ASSERT_EQ(o.status, 0) << o.err;
    // Nothing on either stream, not even a warning about the missing runtime folder.
    EXPECT_TRUE(o.out.empty());
    EXPECT_EQ(o.err, "");
    // A PNG of the page's picture size (the window test compares the pixels).
    const std::string bytes = Slurp(png);
    ASSERT_GT(bytes.size(), 24u);
    // The eight-byte PNG signature.
    EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // Reads a big-endian 32-bit number; after the signature, the chunk length and the chunk type,
    // IHDR's width starts at byte 16 and its height at byte 20.
    const auto be32 = [&bytes](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    EXPECT_EQ(be32(16), 1234u);
    EXPECT_EQ(be32(20), 546u);
    // An output folder that does not exist fails with status 1.
    EXPECT_EQ(Run("response '" + preset + "' --mode 1 --channel bass --png '" + Path("no/such/dir.png") + "'").status, 1);
}

}  // namespace
}  // namespace velotune
