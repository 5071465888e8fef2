// libFuzzer target: the VELOTUNE_PORTS parser. Whatever the text, it either
// refuses with a reason or gives a map that, written out again, reads back
// the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ports/PortMap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using velotune::ports::PortMap;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto map = PortMap::parse(text);
    if (!map) {
        if (map.text().empty()) std::abort();
        return 0;
    }
    std::string written;
    for (int n : map->numbers()) {
        if (n < PortMap::kFirstNumber || n > PortMap::kLastNumber) std::abort();
        written += (written.empty() ? "" : ",") + ("COM" + std::to_string(n)) + "=" + map->pathOf(n);
    }
    const auto again = PortMap::parse(written);
    if (!again || again->numbers() != map->numbers()) std::abort();
    for (int n : map->numbers())
        if (again->pathOf(n) != map->pathOf(n)) std::abort();
    return 0;
}
