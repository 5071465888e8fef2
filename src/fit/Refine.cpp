/*
 * Improves some bands' log-frequency, gain and log-Q by damped least squares while the bands
 * before `from` stay fixed. Refine sums the fixed bands once, then in each iteration builds the
 * normal matrix and gradient from the per-point slopes BandLevelsAndSlopes gives. SolveSymmetric
 * solves the damped system. The trial bands go through KeepInBox and are scored by Cost. A lower
 * cost is kept and lowers the damping; a higher one raises it and the solve is tried again. Rows,
 * slopes and the sum are recomputed only after a kept step.
 */
#include "fit/Refine.h"

#include <algorithm>
#include <cmath>

namespace velotune::fit {
namespace {

// Solves (a) x = b in place by Cholesky; false when a is not positive
// definite (then the caller damps harder).
bool SolveSymmetric(std::vector<double>& a, std::vector<double>& b, std::size_t n) {
    // Builds the Cholesky factor L in a's lower triangle, column by column; only lower-triangle
    // entries are read.
    for (std::size_t j = 0; j < n; ++j) {
        double diagonal = a[j * n + j];
        for (std::size_t k = 0; k < j; ++k) diagonal -= a[j * n + k] * a[j * n + k];
        // The negated test also rejects a NaN pivot.
        if (!(diagonal > 0.0)) return false;
        const double root = std::sqrt(diagonal);
        a[j * n + j] = root;
        for (std::size_t i = j + 1; i < n; ++i) {
            double sum = a[i * n + j];
            for (std::size_t k = 0; k < j; ++k) sum -= a[i * n + k] * a[j * n + k];
            a[i * n + j] = sum / root;
        }
    }
    // Forward substitution: L y = b, y left in b.
    for (std::size_t i = 0; i < n; ++i) {
        double sum = b[i];
        for (std::size_t k = 0; k < i; ++k) sum -= a[i * n + k] * b[k];
        b[i] = sum / a[i * n + i];
    }
    // Back substitution with L's transpose, read as a[k*n+i]; `i-- > 0` counts n-1 down to 0
    // without wrapping.
    for (std::size_t i = n; i-- > 0;) {
        double sum = b[i];
        for (std::size_t k = i + 1; k < n; ++k) sum -= a[k * n + i] * b[k];
        b[i] = sum / a[i * n + i];
    }
    return true;
}

// The order 0, 1, 2 must match the order of slopes.d[k], since step[b*kParamsPerBand+k] is added
// through it.
double& Value(BandParams& band, std::size_t k) {
    return k == 0 ? band.logHz : k == 1 ? band.gainDb : band.logQ;
}

// Below this relative gain a step is not worth another iteration.
constexpr double kSettled = 1e-4;
// dB per unit of a value: below this a band's slope adds nothing the
// damped step would notice.
constexpr double kNegligibleSlope = 1e-3;

}  // namespace

ResponseRow SumOfBands(const std::vector<BandParams>& bands) {
    ResponseRow sum{}, row{};
    for (const BandParams& b : bands) {
        BandLevels(b, row);
        for (std::size_t i = 0; i < kGridSize; ++i) sum[i] += row[i];
    }
    return sum;
}

double Refine(const FitProblem& problem, std::vector<BandParams>& bands, std::size_t from, int iterations) {
    // When from equals bands.size(), n is 0, the loop never runs and the current cost is returned.
    const std::size_t moving = bands.size() - from;
    const std::size_t n = moving * kParamsPerBand;
    ResponseRow held{};
    {
        const std::vector<BandParams> still(bands.begin(), bands.begin() + static_cast<std::ptrdiff_t>(from));
        held = SumOfBands(still);
    }
    std::vector<ResponseRow> rows(moving);
    std::vector<BandSlopes> slopes(moving);
    const auto sumWith = [&held](const std::vector<ResponseRow>& levels) {
        ResponseRow sum = held;
        for (const ResponseRow& r : levels) {
            for (std::size_t i = 0; i < kGridSize; ++i) sum[i] += r[i];
        }
        return sum;
    };
    for (std::size_t b = 0; b < moving; ++b) BandLevelsAndSlopes(bands[from + b], rows[b], slopes[b]);
    ResponseRow sum = sumWith(rows);
    double cost = Cost(problem, sum);
    double damping = 1e-3;
    std::vector<double> normal(n * n), gradient(n), a(n * n), step(n), slope(n);
    std::vector<std::size_t> active;
    active.reserve(n);
    std::vector<ResponseRow> trialRows(moving);
    for (int iteration = 0; iteration < iterations && n > 0; ++iteration) {
        std::fill(normal.begin(), normal.end(), 0.0);
        std::fill(gradient.begin(), gradient.end(), 0.0);
        for (std::size_t i = 0; i < kGridSize; ++i) {
            double w = problem.weight[i];
            double residual = problem.wanted[i] - sum[i];
            const double over = sum[i] - problem.ceiling[i];
            if (over > 0.0) {
                // The penalty's term of the gradient pulls the level down.
                residual = (w * residual - problem.ceilingWeight[i] * over);
                w += problem.ceilingWeight[i];
                residual /= w;
            }
            // Points of weight zero, such as those outside the range, add nothing.
            if (w == 0.0) continue;
            // Far from its centre a band's level hardly moves: only the bands
            // whose values matter here take part in this point's products.
            active.clear();
            // slope keeps stale entries for inactive bands; only the indices in `active` are read.
            for (std::size_t b = 0; b < moving; ++b) {
                const double most = std::max({std::fabs(slopes[b].d[0][i]), std::fabs(slopes[b].d[1][i]),
                                              std::fabs(slopes[b].d[2][i])});
                if (most < kNegligibleSlope) continue;
                for (std::size_t k = 0; k < kParamsPerBand; ++k) {
                    active.push_back(b * kParamsPerBand + k);
                    slope[b * kParamsPerBand + k] = slopes[b].d[k][i];
                }
            }
            for (const std::size_t r : active) {
                const double wr = w * slope[r];
                gradient[r] += wr * residual;
                for (const std::size_t c : active) {
                    // `active` is filled in rising order, so breaking at c > r fills just the
                    // lower triangle, which is all SolveSymmetric reads.
                    if (c > r) break;
                    normal[r * n + c] += wr * slope[c];
                }
            }
        }
        bool improved = false;
        while (!improved && damping < 1e10) {
            a = normal;
            for (std::size_t r = 0; r < n; ++r) {
                for (std::size_t c = r + 1; c < n; ++c) a[r * n + c] = a[c * n + r];
                // The damping scales each diagonal entry; the 1e-9 keeps a value with no slope
                // anywhere from a zero pivot.
                a[r * n + r] += damping * (normal[r * n + r] + 1e-9);
            }
            // Solved in place, step becomes the damped Gauss-Newton move, since residual is wanted
            // minus sum.
            step = gradient;
            if (!SolveSymmetric(a, step, n)) {
                damping *= 10.0;
                continue;
            }
            std::vector<BandParams> trial(bands.begin() + static_cast<std::ptrdiff_t>(from), bands.end());
            for (std::size_t b = 0; b < moving; ++b) {
                for (std::size_t k = 0; k < kParamsPerBand; ++k)
                    Value(trial[b], k) += step[b * kParamsPerBand + k];
                KeepInBox(problem, trial[b]);
                BandLevels(trial[b], trialRows[b]);
            }
            const ResponseRow trialSum = sumWith(trialRows);
            const double trialCost = Cost(problem, trialSum);
            // Failed factorisation multiplies damping by 10 and a worse cost by 4; a kept step
            // divides it by 3, down to no less than 1e-7.
            if (trialCost < cost) {
                improved = true;
                // Example: cost 1.0 falling to 0.99995 gains 5e-5, below 1e-4 of the cost, so the
                // result is returned at once.
                const bool settled = cost - trialCost < kSettled * cost;
                std::copy(trial.begin(), trial.end(), bands.begin() + static_cast<std::ptrdiff_t>(from));
                cost = trialCost;
                damping = std::max(damping / 3.0, 1e-7);
                if (settled) return cost;
            } else {
                damping *= 4.0;
            }
        }
        // No step lowered the cost before damping reached 1e10, so further iterations would repeat
        // the same work.
        if (!improved) break;
        for (std::size_t b = 0; b < moving; ++b) BandLevelsAndSlopes(bands[from + b], rows[b], slopes[b]);
        sum = sumWith(rows);
    }
    return cost;
}

}  // namespace velotune::fit
