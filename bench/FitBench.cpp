// The fitter: ten table-valued bands to recover (a correction that needs
// every band the Input has), and the import of the headphone-style sample
// file (two shelves and eight peaking filters) from its text to its writes.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "../tests/fit/TableBands.h"
#include "eq/EqText.h"
#include "fit/EqFit.h"
#include "fit/FitImport.h"

namespace velotune {
namespace {

void BM_FitTenBands(benchmark::State& state) {
    fit::FitRequest request{ChannelId::Input};
    request.targetDb = test::LevelsOf(test::kTenTableBands);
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
