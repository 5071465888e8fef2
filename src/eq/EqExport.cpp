/*
 * Renders one channel's equaliser cells as parametric EQ text. ExportEqText writes the header,
 * then a Preamp line from the layout's level cell, then one line for each band from 1 to
 * kBandCount. Each value goes through the same snapping a typed commit uses. It ends with the
 * high-pass and low-pass lines the layout offers, numbered kBandCount + 1 and kBandCount + 2.
 * Crossover decides for each filter whether its type code is the 12dB Butterworth one: only then
 * is it a filter line, and otherwise it is a comment naming the type.
 */
#include "eq/EqExport.h"

#include <array>

#include "eq/ChannelEq.h"
#include "eq/EqSnap.h"
#include "eq/EqText.h"
#include "model/TypedValues.h"
#include "model/ValueFormat.h"
#include "model/ValueTables.h"

namespace velotune::eq {
namespace {

// "24dB Bessel", "12dB Link-Riley", "Bypass": as the type lists name them.
std::string TypeName(float typeCell) {
    const std::optional<int> code = CrossoverCodeOfCell(typeCell);
    // A type cell that maps to no crossover code is named by its raw cell value after "type ".
    if (!code) return "type " + FormatGeneral(typeCell);
    return kCrossoverTypeNames[CrossoverPositionOfCode(*code)];
}

std::string Crossover(const CellValues& cells, const CrossoverCells& filter, int number, const char* kind,
                      const char* name) {
    const float type = cells[static_cast<std::size_t>(filter.type)];
    const std::string frequency =
        FormatGeneral(SnapCrossoverFrequency(cells[static_cast<std::size_t>(filter.frequency)]));
    if (CrossoverCodeOfCell(type) == kButterworth12TypeCode) {
        return "Filter " + std::to_string(number) + ": ON " + kind + " Fc " + frequency + " Hz\n";
    }
    return std::string("# ") + name + ": " + TypeName(type) + " at " + frequency +
           " Hz (only a 12dB Butterworth is written as a filter)\n";
}

}  // namespace

std::string ExportEqText(const CellValues& cells, ChannelId channel) {
    const ChannelLayout& layout = ChannelLayoutOf(channel);
    const int c = static_cast<int>(channel);
    const auto at = [&cells](int n) { return cells[static_cast<std::size_t>(n)]; };
    std::string out = std::string(kExportHeader) + ": " + std::string(layout.name) + "\n";
    out += "Preamp: " + FormatValue(SnapLevel(at(layout.levelCell)), FormatKind::Tenths) + " dB\n";
    for (int b = 1; b <= kBandCount; ++b) {
        const float frequency = CommitBandFrequency(at(BandFrequencyCell(c, b))).value;
        const float gain = CommitBandGain(at(BandGainCell(c, b))).value;
        const float q = CommitBandQ(at(BandQCell(c, b))).value;
        const std::string values = "Fc " + FormatGeneral(frequency) + " Hz Gain " +
                                   FormatValue(gain, FormatKind::Tenths) + " dB Q " +
                                   FormatValue(q, FormatKind::Hundredths);
        // lockedBand counts from 0 while b counts from 1, so band b is the locked one when b - 1
        // equals it; it is still written, with its values, but as a comment line.
        if (b - 1 == layout.lockedBand) {
            out += "# Band " + std::to_string(b) + " (locked on this channel): " + values + "\n";
        } else {
            out += "Filter " + std::to_string(b) + ": ON PK " + values + "\n";
        }
    }
    if (layout.highPass) out += Crossover(cells, *layout.highPass, kBandCount + 1, "HP", "High-pass");
    if (layout.lowPass) out += Crossover(cells, *layout.lowPass, kBandCount + 2, "LP", "Low-pass");
    return out;
}

}  // namespace velotune::eq
