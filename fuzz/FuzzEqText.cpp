// libFuzzer target: equaliser text files. Any bytes are parsed and put onto
// each channel (each of the first sections); the report must hold no raw
// control character, every write must belong to the channel and be finite,
// and the channel exported and imported again must change no cell, bit for
// bit.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "eq/ChannelEq.h"
#include "eq/EqExport.h"
#include "eq/EqImport.h"
#include "eq/EqText.h"

namespace {

using namespace velotune;

void Check(bool ok) {
    if (!ok) std::abort();
}

void ImportAndRoundTrip(const eq::EqText& text, ChannelId channel, int section) {
    const eq::EqImport import = eq::MapEqToChannel(text, channel, section);
    for (const char c : eq::ReportText(import)) {
        Check(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F));
    }
    CellValues cells = FactoryMode(0);
    for (const eq::CellWrite& w : import.writes) {
        Check(eq::EqChannelOfCell(w.cell) == channel && std::isfinite(w.value));
    }
    eq::ApplyWrites(import.writes, cells);

    const eq::EqImport back = eq::MapEqToChannel(eq::ParseEqText(eq::ExportEqText(cells, channel)), channel);
    Check(back.usable());
    CellValues again = cells;
    eq::ApplyWrites(back.writes, again);
    Check(std::memcmp(again.data(), cells.data(), sizeof cells) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const eq::EqText text = eq::ParseEqText(std::string_view(reinterpret_cast<const char*>(data), size));
    const int sections = std::max(1, std::min(static_cast<int>(text.sections.size()), 3));
    for (int c = 0; c < kChannelCount; ++c) {
        for (int s = 0; s < sections; ++s) ImportAndRoundTrip(text, static_cast<ChannelId>(c), s);
    }
    return 0;
}
