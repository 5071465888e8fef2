// One channel page's full graph recompute: ten peaking bands and two 24 dB
// crossovers at the 420 grid points, the production code against the plain
// point-by-point evaluation it must match bit for bit; and one step of a
// band drag, where the page's table recomputes only the moved band's row and
// the total.

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <cstdlib>

#include "../tests/graph/math/ReferenceResponse.h"
#include "graph/math/ResponseMath.h"
#include "graph/math/ResponseTable.h"
#include "model/ValueTables.h"

namespace velotune {
namespace {

struct Band {
    double frequency, q, gain;
};

// A busy page: no band at 0 dB (a 0 dB band costs next to nothing on the
// fast path) and the factory crossovers, 24 dB Bessel high- and low-pass.
constexpr std::array<Band, 10> kBands{{{31, 0.7, 3.0},
                                       {63, 1.4, -2.5},
                                       {127, 0.7, 4.1},
                                       {250, 2.0, -6.0},
                                       {500, 0.45, 1.5},
                                       {1000, 4.0, -3.2},
                                       {2000, 0.7, 2.2},
                                       {4000, 8.5, -12.0},
                                       {8000, 1.12, 6.0},
                                       {16000, 0.7, 8.0}}};

using Table = std::array<ResponseRow, 13>;

// The busy page, each band and crossover added to its row by the evaluation
// asked for, and the total.
template <class AddBand, class AddCrossover>
void BusyPage(Table& t, AddBand addBand, AddCrossover addCrossover) {
    for (auto& row : t) row.fill(0.0);
    for (std::size_t k = 0; k < kBands.size(); ++k) addBand(kBands[k], t[k]);
    addCrossover(CrossoverPass::HighPass, 20.0, t[10]);
    addCrossover(CrossoverPass::LowPass, 3000.0, t[11]);
    for (std::size_t i = 0; i < kGridSize; ++i) {
        for (std::size_t r = 0; r < 12; ++r) t[12][i] += t[r][i];
    }
}

void FastPage(Table& t) {
    BusyPage(
        t, [](const Band& b, ResponseRow& row) { AddBandResponse(b.frequency, b.q, b.gain, row); },
        [](CrossoverPass pass, double frequency, ResponseRow& row) {
            AddCrossoverResponse(pass, CrossoverFamily::Bessel, 3, frequency, row);
        });
}

void ReferencePage(Table& t) {
    BusyPage(
        t, [](const Band& b, ResponseRow& row) { reference::AddBand(b.frequency, b.q, b.gain, row); },
        [](CrossoverPass pass, double frequency, ResponseRow& row) {
            reference::AddCrossover(static_cast<int>(pass), static_cast<int>(CrossoverFamily::Bessel), 3,
                                    frequency, row);
        });
}

void PageRecompute(benchmark::State& state, void (*page)(Table&)) {
    Table t{};
    for (auto _ : state) {
        page(t);
        benchmark::DoNotOptimize(t.data());
        benchmark::ClobberMemory();
    }
}

void BM_PageRecomputeFast(benchmark::State& state) { PageRecompute(state, FastPage); }
void BM_PageRecomputeReference(benchmark::State& state) { PageRecompute(state, ReferencePage); }

// Band 4 dragged back and forth between two grid points and two gains: every
// step changes its frequency and gain, as a diagonal pointer movement does.
void BM_BandDragStep(benchmark::State& state) {
    std::array<BandSetting, kBandCount> bands{};
    for (std::size_t k = 0; k < kBands.size(); ++k) {
        bands[k] = {static_cast<float>(kBands[k].frequency), static_cast<float>(kBands[k].q),
                    static_cast<float>(kBands[k].gain)};
    }
    const std::array<CrossoverSetting, 2> crossovers{{{{CrossoverFamily::Bessel, 3}, 20.0f},
                                                      {{CrossoverFamily::Bessel, 3}, 3000.0f}}};
    ResponseTable table;
    table.update(bands, crossovers);
    bool forth = false;
    for (auto _ : state) {
        forth = !forth;
        bands[3].frequency = FrequencyTable[forth ? 204 : 203];
        bands[3].gain = forth ? -5.9f : -6.0f;
        table.update(bands, crossovers);
        benchmark::DoNotOptimize(table.total().data());
        benchmark::ClobberMemory();
    }
    if (table.recomputedRows() != 1) state.SkipWithError("a drag step recomputed more than the moved band");
}

BENCHMARK(BM_BandDragStep)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_PageRecomputeFast)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_PageRecomputeReference)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// Refuse to report a speed for results that are not the reference's.
bool SameBits() {
    static Table fast{}, plain{};
    FastPage(fast);
    ReferencePage(plain);
    return std::memcmp(fast.data(), plain.data(), sizeof(Table)) == 0;
}

}  // namespace
}  // namespace velotune

int main(int argc, char** argv) {
    if (!velotune::SameBits()) {
        std::fputs("ResponseBench: fast and reference results differ\n", stderr);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
