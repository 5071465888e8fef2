// libFuzzer target: measured and target curves as text. Any bytes are
// parsed; a curve read must have enough points, rising and finite, and an
// error must leave none. A curve read is set against a flat target: every
// level of the correction is finite, or there is an error saying why not.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fit/MeasurementFit.h"
#include "fit/MeasurementText.h"

namespace {

using namespace velotune;

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fit::CurveRead read = fit::ParseCurveText(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!read.ok()) {
        Check(read.points.empty());
        return 0;
    }
    Check(read.points.size() >= fit::kMinCurvePoints);
    for (std::size_t i = 0; i < read.points.size(); ++i) {
        Check(read.points[i].frequency > 0 && std::isfinite(read.points[i].frequency));
        Check(std::isfinite(read.points[i].levelDb));
        if (i > 0) Check(read.points[i].frequency > read.points[i - 1].frequency);
    }
    std::string error;
    const auto curves = fit::MakeCorrection(read.points, fit::MeasurementFitOptions{}, error);
    Check(curves.has_value() != !error.empty());
    if (!curves) return 0;
    for (std::size_t i = 0; i < kGridSize; ++i) {
        Check(std::isfinite(curves->measuredDb[i]) && std::isfinite(curves->correctionDb[i]));
    }
    return 0;
}
