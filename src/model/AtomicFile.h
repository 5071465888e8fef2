#pragma once
// Replacing a file's contents so that a failure never leaves it half written:
// the bytes go to a temporary file in the target's folder, are flushed to
// disk and renamed over the target. Stateless: any thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velotune {

// False when the file cannot be created or written (nothing is left behind
// then), or when the target exists but is not a regular file we may write;
// errno then says why (EISDIR for a folder, EINVAL for another non-file).
// A link is followed and stays; an existing file keeps its permissions.
bool ReplaceFileContents(const std::string& path, std::span<const std::uint8_t> bytes);
// The same for a text, written as its bytes.
bool ReplaceFileText(const std::string& path, std::string_view text);

}  // namespace velotune
