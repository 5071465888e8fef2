// The fitter: ten table-valued bands to recover (a correction that needs
// every band the Input has), and the import of the headphone-style sample
// file (two shelves and eight peaking filters) from its text to its writes.

#include <benchmark/benchmark.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>

#include "eq/EqText.h"
#include "fit/EqFit.h"
#include "fit/FitImport.h"
#include "model/ValueTables.h"

namespace velotune {
namespace {

struct TableBand {
    int frequency, q, gain;
};

constexpr std::array<TableBand, 10> kTenBands{{{60, 10, 300},
                                               {100, 16, 220},
                                               {140, 20, 200},
                                               {190, 16, 270},
                                               {235, 30, 185},
                                               {270, 12, 262},
                                               {305, 25, 215},
                                               {335, 16, 290},
                                               {360, 10, 230},
                                               {380, 40, 200}}};

void BM_FitTenBands(benchmark::State& state) {
    fit::FitRequest request{ChannelId::Input};
    for (const TableBand& b : kTenBands) {
        AddBandResponse(FrequencyTable[static_cast<std::size_t>(b.frequency)], QTable[static_cast<std::size_t>(b.q)],
                        GainTable[static_cast<std::size_t>(b.gain)], request.targetDb);
    }
    request.weight = fit::RangeWeight(20.0, 20000.0);
    request.maxBoostDb = 12.0;
    fit::FitResult result;
    for (auto _ : state) {
        result = fit::FitBands(request);
        benchmark::DoNotOptimize(result.eqDb.data());
    }
    state.counters["bands"] = result.bandsUsed;
    state.counters["rms_dB"] = result.error.rmsDb;
}

void BM_ImportHeadphoneFile(benchmark::State& state) {
    std::ifstream in(std::string(VELOTUNE_EQ_SAMPLES) + "/headphone.txt", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.empty()) state.SkipWithError("the sample file is missing");
    const CellValues cells = FactoryMode(0);
    for (auto _ : state) {
        const eq::EqImport import = fit::ImportEq(eq::ParseEqText(bytes), cells, ChannelId::Input, 0);
        benchmark::DoNotOptimize(import.writes.data());
    }
}

BENCHMARK(BM_FitTenBands)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_ImportHeadphoneFile)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace velotune
