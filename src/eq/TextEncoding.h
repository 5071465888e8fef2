#pragma once
// The text of a file as UTF-8, whatever an editor saved it as: UTF-8 with or
// without its byte-order mark, or UTF-16 (little or big endian) with its
// byte-order mark, which is what Windows editors call "Unicode". Pure; any
// thread.

#include <string>
#include <string_view>

namespace velotune::eq {

// Other bytes are passed through as they are; a UTF-16 unit that is half a
// pair, or an odd last byte, becomes U+FFFD.
std::string Utf8OfFileBytes(std::string_view bytes);

}  // namespace velotune::eq
