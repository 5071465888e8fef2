// libFuzzer target: the preset-file decoder. A file it accepts must encode
// back to its first 1941 bytes exactly (cells are kept as bit patterns).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "model/PresetFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velotune;
    const std::span<const std::uint8_t> bytes(data, size);
    const PresetReadResult read = DecodePresetFile(bytes);
    if (read.status != PresetReadStatus::Ok) {
        if (read.status != PresetReadStatus::BadFile) std::abort();
        return 0;
    }
    if (size < kPresetFileSize) std::abort();
    const auto again = EncodePresetFile(read.modes);
    if (!std::equal(again.begin(), again.end(), bytes.begin())) std::abort();
    return 0;
}
