#include <cstdio>

#include "Commands.h"

namespace velotune::cli {

int Fail(std::string_view message) {
    std::fprintf(stderr, "velotune-cli: %.*s\n", static_cast<int>(message.size()), message.data());
    return kExitFailure;
}

int UsageError(std::string_view message) {
    std::fprintf(stderr, "velotune-cli: %.*s (see velotune-cli --help)\n", static_cast<int>(message.size()),
                 message.data());
    return kExitUsage;
}

}  // namespace velotune::cli
