#include "eq/ChannelEq.h"

namespace velotune::eq {

std::optional<ChannelId> EqChannelOfCell(int n) {
    for (int id = 0; id < kChannelCount; ++id) {
        const ChannelLayout& c = ChannelLayoutOf(static_cast<ChannelId>(id));
        if (n == c.levelCell || (n >= c.gainCell(0) && n <= c.qCell(kBandCount - 1))) return c.channel;
        for (const auto& filter : {c.highPass, c.lowPass}) {
            if (filter && (n == filter->frequency || n == filter->type)) return c.channel;
        }
    }
    return std::nullopt;
}

}  // namespace velotune::eq
