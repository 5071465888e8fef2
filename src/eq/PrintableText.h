#pragma once
// Text taken from a file, made fit to show in a report on a terminal or in a
// box: control characters (NUL, escape, the C1 controls, line separators,
// direction overrides) and bytes that are no UTF-8 are written out as "\x00"
// or "\u202E" instead of doing what they do; a long text is cut short. Pure;
// any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace velotune::eq {

// At most `maxChars` characters of the text (an escape counts as one), then
// "..." when there were more.
std::string PrintableText(std::string_view text, std::size_t maxChars);

}  // namespace velotune::eq
