/*
 * Decides how an equaliser file reaches a channel's bands and builds the import result. ImportEq
 * asks NeedsFit first. When fitting is needed, FitImport records an outcome for each band filter
 * and curve of the section and sums their response with ResponseOfFile. It then fits the free
 * bands to that response with FitBands, holding the locked band's current level fixed, sets the
 * level from the Preamp, and hands all of this to MapEqToChannel. Otherwise the file is mapped
 * filter by filter, and if band cells were written, a footer measures the set bands against the
 * same summed response.
 */
#include "fit/FitImport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "eq/EqSnap.h"
#include "fit/FileResponse.h"
#include "graph/math/ChannelResponse.h"
#include "model/ChannelLayout.h"
#include "model/ValueFormat.h"
#include "model/ValueTables.h"

namespace velotune::fit {
namespace {

// A file's response counts over the band frequencies' range.
constexpr double kLowHz = kBandFrequencyLimits.low;
constexpr double kHighHz = kBandFrequencyLimits.high;
// Half a level step: a boost the set curve misses by less than this would
// not change the level the Preamp gives.
constexpr double kBoostKept = 0.25;
// What a file's filter became when it is part of the fitted response.
constexpr const char* kFitted = "fitted (part of the file's response)";

// A part marked eq::kEverySection counts in whichever section is imported.
bool InSection(int filterSection, int section) {
    return filterSection == eq::kEverySection || filterSection == section;
}

// Filters switched off take no part in either path.
bool Counts(const eq::EqFilter& f, int section) { return f.on && InSection(f.section, section); }

// The band levels a record's cells give the channel, by the graph's path.
std::unique_ptr<ResponseTable> BandRows(const CellValues& cells, ChannelId channel) {
    auto table = std::make_unique<ResponseTable>();
    graph::ComputeChannelResponse(cells, channel, *table);
    return table;
}

// Adds every band's row, the locked band included, so the sum is the whole band response the cells
// set.
ResponseRow SumOfBandRows(const ResponseTable& table) {
    ResponseRow sum{};
    for (int b = 0; b < kBandCount; ++b) {
        for (std::size_t i = 0; i < kGridSize; ++i) sum[i] += table.row(b)[i];
    }
    return sum;
}

// The file's band response: its usable filters and curves of the section.
struct FileCurve {
    ResponseRow db{};
    // Counts the filters and curves added. A count of 0 means the file gives nothing to fit, and
    // no fit is run.
    int parts = 0;
};

FileCurve ResponseOfFile(const eq::EqText& text, int section) {
    FileCurve curve;
    for (const eq::EqFilter& f : text.filters) {
        // ResponseProblem is checked here too, so a filter reported as skipped adds nothing.
        if (Counts(f, section) && ShapesResponse(f) && ResponseProblem(f).empty()) {
            AddFilterResponse(f, curve.db);
            ++curve.parts;
        }
    }
    for (const eq::EqGraphic& g : text.graphics) {
        if (InSection(g.section, section)) {
            AddGraphicResponse(g, curve.db);
            ++curve.parts;
        }
    }
    return curve;
}

// Adds every finite Preamp of the section, so −3 and −2.5 give −5.5. Returns nullopt when there is
// none, and SetLevel is then not called.
std::optional<double> PreampSum(const eq::EqText& text, int section) {
    std::optional<double> sum;
    for (const eq::EqPreamp& p : text.preamps) {
        if (InSection(p.section, section) && std::isfinite(p.db)) sum = sum.value_or(0.0) + p.db;
    }
    return sum;
}

double Highest(const ResponseRow& row, const ResponseRow& weight) {
    // Returns −1e300 when no point has weight.
    double most = -1e300;
    for (std::size_t i = 0; i < kGridSize; ++i) {
        if (weight[i] > 0.0) most = std::max(most, row[i]);
    }
    return most;
}

std::string Db(double db) {
    char text[32];
    // Always shows the sign with one decimal, so 6 gives "+6.0 dB".
    std::snprintf(text, sizeof text, "%+.1f dB", db);
    return text;
}

// The Preamp as the file says when the set curve has the file's boost;
// else the level the fitted curve's own maximum asks for, but never more
// attenuation than the file's Preamp.
void SetLevel(double preamp, double fileBoost, double setBoost, eq::FittedBands& fitted) {
    const auto level = [&fitted](double db) {
        fitted.level = eq::SnapLevel(static_cast<float>(db));
        return "level " + FormatValue(*fitted.level, FormatKind::Tenths) + " dB, ";
    };
    // A set boost within kBoostKept of the file's boost counts as reached: with a file boost of 6,
    // a set boost of 5.8 keeps the Preamp.
    if (setBoost >= fileBoost - kBoostKept) {
        fitted.levelOutcome =
            level(preamp) + "as the file says (the set curve has its " + Db(fileBoost) + " boost)";
    } else if (-std::max(setBoost, 0.0) <= preamp) {
        fitted.levelOutcome = level(preamp) + "as the file says, the most it cuts (the set curve reaches " +
                              Db(setBoost) + " of " + Db(fileBoost) + ")";
    } else {
        fitted.levelOutcome = level(-std::max(setBoost, 0.0)) + "set from the fitted curve's maximum of " +
                              Db(setBoost) + " (the file's boost: " + Db(fileBoost) + ")";
    }
}

void ReportBands(const FitResult& result, const ChannelLayout& layout, eq::FittedBands& fitted) {
    std::string unused;
    for (int b = 0; b < kBandCount; ++b) {
        const FittedBand& band = result.bands[static_cast<std::size_t>(b)];
        // The locked band is neither fitted nor reported.
        if (b == layout.lockedBand) continue;
        if (!band.used) {
            // Unused bands are numbered from 1 and gathered into one line such as "bands 3, 5".
            unused += (unused.empty() ? "" : ", ") + std::to_string(b + 1);
            continue;
        }
        fitted.bandReport.push_back(
            {0, "band " + std::to_string(b + 1),
             eq::BandText(FrequencyTable[static_cast<std::size_t>(band.frequencyIndex)],
                          GainTable[static_cast<std::size_t>(band.gainIndex)],
                          QTable[static_cast<std::size_t>(band.qIndex)]),
             true});
    }
    if (!unused.empty()) {
        // A comma in the list means more than one band, so it chooses "bands" over "band".
        fitted.bandReport.push_back({0, (unused.find(',') == std::string::npos ? "band " : "bands ") + unused,
                                     "0 dB, Q 0.70, at the reset frequency", true});
    }
}

eq::EqImport FitImport(const eq::EqText& text, const CellValues& cells, ChannelId channel, int section) {
    const ChannelLayout& layout = ChannelLayoutOf(channel);
    eq::FittedBands fitted;
    // Outcomes are keyed by the filter's position in text.filters. Filters that are off, of
    // another section, or of a kind ShapesResponse rejects get no outcome here.
    for (std::size_t i = 0; i < text.filters.size(); ++i) {
        const eq::EqFilter& f = text.filters[i];
        if (!Counts(f, section) || !ShapesResponse(f)) continue;
        const std::string why = ResponseProblem(f);
        fitted.filters[i] =
            why.empty() ? eq::FilterOutcome{kFitted, true} : eq::FilterOutcome{"skipped: " + why, false};
    }
    for (std::size_t g = 0; g < text.graphics.size(); ++g) {
        // Every curve of the section is marked fitted, since ResponseOfFile adds each of them.
        if (InSection(text.graphics[g].section, section)) fitted.graphics[g] = {kFitted, true};
    }
    const FileCurve file = ResponseOfFile(text, section);
    if (file.parts > 0) {
        FitRequest request{channel};
        request.targetDb = file.db;
        request.weight = RangeWeight(kLowHz, kHighHz);
        // The highest gain in the table caps the fit's boost.
        request.maxBoostDb = GainTable.back();
        // The locked band keeps its value from cells. Its row is the fixed part the free bands fit
        // around.
        if (layout.lockedBand >= 0) request.fixedDb = BandRows(cells, channel)->row(layout.lockedBand);
        const FitResult result = FitBands(request);
        fitted.bandWrites = BandWrites(result, channel);
        ReportBands(result, layout, fitted);
        fitted.footer = ErrorLine(result.error);
        if (const std::optional<double> preamp = PreampSum(text, section)) {
            // Both maxima are read only where the weight is positive, so levels outside the band
            // frequency range do not count.
            SetLevel(*preamp, Highest(file.db, request.weight), Highest(result.eqDb, request.weight), fitted);
        }
    }
    // Called in both cases. With no parts, fitted carries only the outcomes and no band writes.
    return eq::MapEqToChannel(text, channel, section, &fitted);
}

}  // namespace

bool NeedsFit(const eq::EqText& text, ChannelId channel, int section) {
    const ChannelLayout& layout = ChannelLayoutOf(channel);
    // A channel with a locked band has one band fewer free.
    const int freeBands = kBandCount - (layout.lockedBand >= 0 ? 1 : 0);
    int peaking = 0;
    for (const eq::EqFilter& f : text.filters) {
        if (!Counts(f, section) || !ShapesResponse(f)) continue;
        // Any shaping filter other than a peaking one, or a peaking one given by bandwidth alone,
        // forces a fit. This holds even for a filter with a problem, since the check runs before
        // ResponseProblem.
        if (f.kind != eq::FilterKind::Peaking || (!f.q && f.bandwidth)) return true;
        // Only peaking filters that can be evaluated count against the free bands.
        if (ResponseProblem(f).empty()) ++peaking;
    }
    const bool curves =
        std::any_of(text.graphics.begin(), text.graphics.end(),
                    [section](const eq::EqGraphic& g) { return InSection(g.section, section); });
    return curves || peaking > freeBands;
}

eq::EqImport ImportEq(const eq::EqText& text, const CellValues& cells, ChannelId channel, int section,
                      ImportMode mode) {
    // Exact mode never fits, whatever the file holds.
    if (mode == ImportMode::FitWhereNeeded && NeedsFit(text, channel, section)) {
        return FitImport(text, cells, channel, section);
    }
    eq::EqImport import = eq::MapEqToChannel(text, channel, section);
    const FileCurve file = ResponseOfFile(text, section);
    const ChannelLayout& layout = ChannelLayoutOf(channel);
    const auto isBand = [&layout](const eq::CellWrite& w) { return layout.isBandCell(w.cell); };
    // The footer is added only when some write lands on a band cell and the file had something to
    // compare against.
    const bool bandsSet = std::any_of(import.writes.begin(), import.writes.end(), isBand);
    if (file.parts > 0 && bandsSet) {
        // How far what was set is from what the file asked for, dropped filters included.
        CellValues after = cells;
        // The writes go to a copy, so the caller's cells stay as they were.
        eq::ApplyWrites(import.writes, after);
        import.footer = ErrorLine(
            MeasureFit(SumOfBandRows(*BandRows(after, channel)), file.db, RangeWeight(kLowHz, kHighHz)));
    }
    return import;
}

std::string ErrorLine(const FitError& error) {
    char text[160];
    // The buffer holds 160 characters, and snprintf cuts a longer line rather than overflow.
    std::snprintf(text, sizeof text,
                  "file response vs set: RMS %.2f dB, max %.2f dB at %s Hz (20 Hz\u201320 kHz)", error.rmsDb,
                  error.maxDb, FormatGeneral(static_cast<float>(error.maxAtHz)).c_str());
    return text;
}

}  // namespace velotune::fit
