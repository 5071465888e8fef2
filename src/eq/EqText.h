#pragma once
// Reading the parametric equaliser texts that measurement tools write:
//
//   Preamp: -6.1 dB
//   Filter 1: ON PK Fc 105 Hz Gain 6.4 dB Q 0.70
//   Filter: ON LSC Fc 1.5 kHz Gain 6.4 dB BW Oct 1.0
//
// the "Filter Settings file" of room measurement tools, with its header
// lines and its unused "None" slots:
//
//   Filter  1: ON  PK       Fc   63.0 Hz  Gain  -5.0 dB  Q  4.00
//
// and the configuration files of system-wide equalisers, whose "Channel:"
// lines start sections for other loudspeakers and whose "Preamp:" lines
// add up:
//
//   Preamp: -3 dB
//   Channel: L
//   Filter 1: ON PK Fc 1e3 Hz Gain -2 dB BW/60 4.0
//   Filter 2: ON LS 6dB Fc 80 Hz Gain 4 dB
//   GraphicEQ: 20 -1.5; 40 0; 10000 2.5
//
// A shelf may give its slope in dB per octave after its type ("LS 6dB",
// "HSC 12 dB") or in the type's name ("LS6"). A "GraphicEQ:" line is a
// curve: frequency and level pairs separated by ";".
//
// Lines are read by their words, not by columns, so any spacing will do;
// numbers may use a decimal comma or an exponent, frequencies a "k" prefix.
// Comment lines ("#", ";", "//") and blank lines are skipped; a line that is
// none of the above is kept as not understood, never an error. Values are
// kept as written, even where no setting can take them (0 Hz, "inf"): what
// to do with them is the import's business. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velotune::eq {

// The first line of a file Velotune wrote. In such a file "Filter N" is band
// N, so that the file reads back into the same bands.
inline constexpr std::string_view kExportHeader = "# Velotune EQ export";

// Filters and preamps before the first "Channel:" line belong to every
// section, as the equalisers that write them apply them to every channel.
inline constexpr int kEverySection = -1;

enum class FilterKind {
    Peaking,     // PK, PEQ, Modal
    HighPass,    // HP, HPQ: second order
    LowPass,     // LP, LPQ
    Shelf,       // LS, HS, LSC, HSC, ...
    Notch,       // NO
    AllPass,     // AP
    BandPass,    // BP
    FirstOrder,  // HP1, LP1, ...
    Unknown,
};

// A width given instead of a Q: "BW Oct 1.0" in octaves, "BW/60 4.0" in
// sixtieths of an octave.
struct Bandwidth {
    float value;
    bool sixtieths;
    double octaves() const { return sixtieths ? static_cast<double>(value) / 60.0 : value; }
};

struct EqFilter {
    int line = 0;               // 1-based
    std::optional<int> number;  // "Filter 3:" gives 3
    bool on = true;
    std::string type;  // as written: "PK", "LSC"
    FilterKind kind = FilterKind::Unknown;
    std::optional<float> frequency;  // Hz
    std::optional<float> gain;       // dB
    std::optional<float> q;
    std::optional<Bandwidth> bandwidth;
    std::optional<float> slope;  // a shelf's, dB per octave
    bool highShelf = false;      // HS, HSC, ...: a shelf that lifts the top
    // The first unit no parameter takes ("Fc 100 foo": "foo"); such a filter
    // is reported and not used.
    std::optional<std::string> unknownUnit;
    int section = kEverySection;  // index into EqText::sections
};

struct GraphicPoint {
    float hz;
    float db;
};

// A "GraphicEQ:" line; its points by rising frequency.
struct EqGraphic {
    int line = 0;
    std::vector<GraphicPoint> points;
    int section = kEverySection;
};

struct EqPreamp {
    int line = 0;
    float db = 0.0f;
    int section = kEverySection;
};

// "Channel: L" starts the section "L".
struct EqSection {
    int line = 0;
    std::string name;
};

struct EqLine {
    int line = 0;
    std::string text;
};

struct EqText {
    std::vector<EqPreamp> preamps;
    std::vector<EqSection> sections;
    // Every filter line but the unused ("None") ones, in file order.
    std::vector<EqFilter> filters;
    std::vector<EqGraphic> graphics;
    std::vector<EqLine> notUnderstood;
    // The file starts with kExportHeader.
    bool bandNumbers = false;
};

// The bytes of a file: UTF-8 or ASCII, or UTF-16 with its byte-order mark.
EqText ParseEqText(std::string_view bytes);

// The section of that name (as written after "Channel:", any case), if any.
std::optional<int> FindSection(const EqText& eq, std::string_view name);

}  // namespace velotune::eq
