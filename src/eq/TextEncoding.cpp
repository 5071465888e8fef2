/*
 * Chooses the decoding by the byte-order mark at the front of the file. A UTF-8 mark is only cut
 * off. A UTF-16 mark sends the rest to Utf8OfUtf16, which reads two bytes per unit in the given
 * byte order, joins surrogate pairs and re-encodes them with AppendUtf8. Without a mark, the bytes
 * are returned unchanged.
 */
#include "eq/TextEncoding.h"

#include <cstdint>

namespace velotune::eq {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";
constexpr char32_t kReplacement = 0xFFFD;

// Callers pass only 16-bit units, U+FFFD or joined pairs, so c never exceeds 0x10FFFF and four
// bytes are always enough.
void AppendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string Utf8OfUtf16(std::string_view bytes, bool bigEndian) {
    const auto unit = [bytes, bigEndian](std::size_t i) {
        const auto first = static_cast<std::uint8_t>(bytes[i]);
        const auto second = static_cast<std::uint8_t>(bytes[i + 1]);
        // Little endian bytes 41 00 give the unit 0x0041, as do big endian bytes 00 41.
        return static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    };
    const auto isHigh = [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; };
    const auto isLow = [](char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const char16_t u = unit(i);
        // For example, D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
        // extra step past the low unit skips it.
        if (isHigh(u) && i + 3 < bytes.size() && isLow(unit(i + 2))) {
            AppendUtf8(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (unit(i + 2) - 0xDC00), out);
            i += 2;
        } else {
            // A half pair with no partner is replaced, so no surrogate values reach the UTF-8
            // output.
            AppendUtf8(isHigh(u) || isLow(u) ? kReplacement : u, out);
        }
    }
    // A lone last byte is left over after the pairs.
    if (i < bytes.size()) AppendUtf8(kReplacement, out);
    return out;
}

}  // namespace

std::string Utf8OfFileBytes(std::string_view bytes) {
    if (bytes.starts_with(kUtf8Mark)) return std::string(bytes.substr(kUtf8Mark.size()));
    if (bytes.starts_with(kUtf16LeMark)) return Utf8OfUtf16(bytes.substr(kUtf16LeMark.size()), false);
    if (bytes.starts_with(kUtf16BeMark)) return Utf8OfUtf16(bytes.substr(kUtf16BeMark.size()), true);
    return std::string(bytes);
}

}  // namespace velotune::eq
