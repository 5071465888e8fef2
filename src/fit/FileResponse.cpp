/*
 * Turns an equaliser file's parts into levels in dB on the shared frequency grid and adds them
 * into a row. ResponseProblem screens a filter's fields. Only a filter that passes it, and that
 * ShapesResponse accepts, should reach AddFilterResponse. That function designs a biquad at 48 kHz
 * and evaluates its squared magnitude at every grid point, using cosines computed once.
 * AddGraphicResponse reads a curve's points as sorted by rising frequency. Both add into the row,
 * so several filters and curves sum in dB.
 */
#include "fit/FileResponse.h"

#include <algorithm>
#include <cmath>

#include "model/ValueTables.h"

namespace velotune::fit {
namespace {

using eq::FilterKind;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kShelfQ = 0.7071067811865476;

struct Angles48k {
    ResponseRow cos1, cos2;
};

// The grid's angles at the file's sample rate, formed once.
const Angles48k& Angles() {
    // A function-local static is built on first use and, by the language's rules, only once even
    // if threads call at the same time. Every later response reuses these cosines instead of
    // calling cos for each filter and point.
    static const Angles48k angles = [] {
        Angles48k a{};
        for (std::size_t i = 0; i < kGridSize; ++i) {
            const double w = kTwoPi * FrequencyTable[i] / kFileSampleRate;
            a.cos1[i] = std::cos(w);
            a.cos2[i] = std::cos(2.0 * w);
        }
        return a;
    }();
    return angles;
}

struct Biquad {
    double b0, b1, b2, a0, a1, a2;
};

// Only peaking filters and shelves have a gain to check. Notch and band-pass coefficients do not
// use the gain factor, which is 1 when no gain is given.
bool TakesGain(FilterKind kind) { return kind == FilterKind::Peaking || kind == FilterKind::Shelf; }

// Returns an empty string when the value passes. The check is written as !(value > 0) so that zero
// and negatives fail too.
std::string NotFinite(const std::string& what, float value, bool aboveZero) {
    if (!std::isfinite(value)) return what + " is not a finite number";
    if (aboveZero && !(value > 0.0f)) return what + " must be above 0";
    return {};
}

// Q wins over bandwidth, and bandwidth over slope, in the same order ResponseProblem checks them.
// With none of the three, only a shelf passes ResponseProblem, and it takes the fixed shelf Q.
double Alpha(const eq::EqFilter& f, double w0, double a) {
    if (f.q) return std::sin(w0) / (2.0 * *f.q);
    if (f.bandwidth) {
        return std::sin(w0) * std::sinh(std::log(2.0) / 2.0 * f.bandwidth->octaves() * w0 / std::sin(w0));
    }
    if (f.slope) {
        const double s = *f.slope / 12.0;
        // Past S = 1 a large gain has no real alpha; the steepest one that
        // has stands in.
        return std::sin(w0) / 2.0 * std::sqrt(std::max((a + 1.0 / a) * (1.0 / s - 1.0) + 2.0, 1e-9));
    }
    return std::sin(w0) / (2.0 * kShelfQ);
}

Biquad Design(const eq::EqFilter& f) {
    const double w0 = kTwoPi * *f.frequency / kFileSampleRate;
    const double c = std::cos(w0);
    // Gain over 40 makes A squared the linear amplitude: 6 dB gives A = 10^0.15, about 1.41.
    const double a = f.gain ? std::pow(10.0, *f.gain / 40.0) : 1.0;
    const double alpha = Alpha(f, w0, a);
    switch (f.kind) {
    case FilterKind::Peaking:
        return {1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a};
    case FilterKind::Notch: return {1, -2 * c, 1, 1 + alpha, -2 * c, 1 - alpha};
    case FilterKind::BandPass: return {alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha};
    default: break;
    }
    // Shelves reach this point. highShelf picks the high form, and both forms share the term
    // 2·sqrt(A)·alpha.
    const double root = 2.0 * std::sqrt(a) * alpha;
    if (f.highShelf) {
        return {a * ((a + 1) + (a - 1) * c + root), -2 * a * ((a - 1) + (a + 1) * c),
                a * ((a + 1) + (a - 1) * c - root), (a + 1) - (a - 1) * c + root,
                2 * ((a - 1) - (a + 1) * c),        (a + 1) - (a - 1) * c - root};
    }
    return {a * ((a + 1) - (a - 1) * c + root), 2 * a * ((a - 1) - (a + 1) * c),
            a * ((a + 1) - (a - 1) * c - root), (a + 1) + (a - 1) * c + root,
            -2 * ((a - 1) + (a + 1) * c),       (a + 1) + (a - 1) * c - root};
}

}  // namespace

bool ShapesResponse(const eq::EqFilter& filter) {
    return filter.kind == FilterKind::Peaking || filter.kind == FilterKind::Shelf ||
           filter.kind == FilterKind::Notch || filter.kind == FilterKind::BandPass;
}

std::string ResponseProblem(const eq::EqFilter& f) {
    if (f.unknownUnit) return "unknown unit \"" + *f.unknownUnit + "\"";
    if (!f.frequency) return "no frequency (Fc)";
    if (std::string why = NotFinite("frequency", *f.frequency, true); !why.empty()) return why + " Hz";
    if (*f.frequency >= kFileSampleRate / 2.0) return "frequency must be below 24000 Hz";
    if (TakesGain(f.kind)) {
        if (!f.gain) return "no gain";
        if (std::string why = NotFinite("gain", *f.gain, false); !why.empty()) return why;
    }
    if (f.q) return NotFinite("Q", *f.q, true);
    if (f.bandwidth) {
        std::string why = NotFinite("bandwidth", f.bandwidth->value, true);
        return why.empty() ? why : why + " octaves";
    }
    if (f.kind == FilterKind::Shelf) return f.slope ? NotFinite("slope", *f.slope, true) : std::string();
    return "no Q";
}

void AddFilterResponse(const eq::EqFilter& filter, ResponseRow& row) {
    const Biquad q = Design(filter);
    // |H|^2 of a real biquad: (B0 + B1 cos w + B2 cos 2w) / (A0 + A1 cos w + A2 cos 2w).
    const double n0 = q.b0 * q.b0 + q.b1 * q.b1 + q.b2 * q.b2, n1 = 2 * q.b1 * (q.b0 + q.b2),
                 n2 = 2 * q.b0 * q.b2;
    const double d0 = q.a0 * q.a0 + q.a1 * q.a1 + q.a2 * q.a2, d1 = 2 * q.a1 * (q.a0 + q.a2),
                 d2 = 2 * q.a0 * q.a2;
    const Angles48k& g = Angles();
    for (std::size_t i = 0; i < kGridSize; ++i) {
        // Rounding can make the numerator slightly negative at a notch's centre. Clamping at 0
        // turns the log into minus infinity there, which the next lines hold at kDeepestDb rather
        // than letting a NaN through.
        const double n = std::max(n0 + n1 * g.cos1[i] + n2 * g.cos2[i], 0.0);
        const double d = d0 + d1 * g.cos1[i] + d2 * g.cos2[i];
        const double level = 10.0 * std::log10(n / d);
        // Adding in dB makes the filters combine as their gains multiply. A level below kDeepestDb
        // is raised to it, so a notch reaching −80 dB adds −60.
        row[i] += std::isfinite(level) ? std::max(level, kDeepestDb) : kDeepestDb;
    }
}

void AddGraphicResponse(const eq::EqGraphic& curve, ResponseRow& row) {
    const std::vector<eq::GraphicPoint>& p = curve.points;
    // A curve with no points adds nothing.
    if (p.empty()) return;
    for (std::size_t i = 0; i < kGridSize; ++i) {
        const float f = FrequencyTable[i];
        // Finds the first point above f, so the points must be sorted by rising hz. Below the
        // first point, or at or above the last, that end's level holds.
        const auto above = std::upper_bound(
            p.begin(), p.end(), f, [](float hz, const eq::GraphicPoint& point) { return hz < point.hz; });
        if (above == p.begin()) {
            row[i] += p.front().db;
        } else if (above == p.end()) {
            row[i] += p.back().db;
        } else {
            const eq::GraphicPoint& lo = *(above - 1);
            const eq::GraphicPoint& hi = *above;
            // Two points at one frequency: the later one holds beyond it.
            const double span = std::log(static_cast<double>(hi.hz) / lo.hz);
            // The position is taken in log frequency. With points at 100 Hz (0 dB) and 1000 Hz (6
            // dB), 316.2 Hz gives t = 0.5 and adds 3 dB.
            const double t = span > 0.0 ? std::log(static_cast<double>(f) / lo.hz) / span : 1.0;
            row[i] += lo.db + t * (static_cast<double>(hi.db) - lo.db);
        }
    }
}

}  // namespace velotune::fit
