#pragma once
// Reading the parametric equaliser texts that measurement tools write:
//
//   Preamp: -6.1 dB
//   Filter 1: ON PK Fc 105 Hz Gain 6.4 dB Q 0.70
//   Filter: ON LSC Fc 105 Hz Gain 6.4 dB Q 0.70
//
// and the "Filter Settings file" of room measurement tools, with its header
// lines and its unused "None" slots:
//
//   Filter  1: ON  PK       Fc   63.0 Hz  Gain  -5.0 dB  Q  4.00
//
// Lines are read by their words, not by columns, so any spacing will do;
// numbers may use a decimal comma. Comment lines ("#", ";", "//") and blank
// lines are skipped; a line that is none of the above is kept as not
// understood, never an error. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velotune::eq {

// The first line of a file Velotune wrote. In such a file "Filter N" is band
// N, so that the file reads back into the same bands.
inline constexpr std::string_view kExportHeader = "# Velotune EQ export";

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

struct EqFilter {
    int line = 0;               // 1-based
    std::optional<int> number;  // "Filter 3:" gives 3
    bool on = true;
    std::string type;  // as written: "PK", "LSC"
    FilterKind kind = FilterKind::Unknown;
    std::optional<float> frequency;  // Hz
    std::optional<float> gain;       // dB
    std::optional<float> q;
};

struct EqLine {
    int line = 0;
    std::string text;
};

struct EqText {
    std::optional<float> preamp;  // dB
    int preampLine = 0;
    // Every filter line but the unused ("None") ones, in file order.
    std::vector<EqFilter> filters;
    std::vector<EqLine> notUnderstood;
    // The file starts with kExportHeader.
    bool bandNumbers = false;
};

EqText ParseEqText(std::string_view text);

}  // namespace velotune::eq
