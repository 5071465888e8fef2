/*
 * Walks the text one character at a time and stops at the character limit. DecodeUtf8 says where
 * each character ends, or that the front byte starts none. IsControl picks the characters to
 * escape, and Escape writes them as hex. Valid, harmless characters are copied byte for byte, so
 * multi-byte UTF-8 stays intact.
 */
#include "eq/PrintableText.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace velotune::eq {
namespace {

struct Decoded {
    char32_t code;
    std::size_t length;  // 0: the byte at the front starts no UTF-8 character
};

// The caller passes non-empty text. Overlong forms, surrogates and values above U+10FFFF count as
// invalid. For example, C0 80 decodes to 0, which is below its least of 0x80, so it gives length
// 0.
Decoded DecodeUtf8(std::string_view text) {
    const auto byte = [text](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t code = 0;
    char32_t least = 0;  // smaller values are overlong forms
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return {0, 0};
    }
    // A sequence cut off by the end of the text is also invalid.
    if (text.size() < length) return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return {0, 0};
        code = (code << 6) | (byte(i) & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {0, 0};
    return {code, length};
}

// Characters that move the cursor, end a line, ring, switch a terminal's
// mode or turn the text around.
bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string Escape(const char* format, unsigned value) {
    std::array<char, 16> buffer{};
    std::snprintf(buffer.data(), buffer.size(), format, value);
    return buffer.data();
}

}  // namespace

std::string PrintableText(std::string_view text, std::size_t maxChars) {
    std::string out;
    std::size_t chars = 0;
    while (!text.empty()) {
        // This is checked before decoding, so "..." is added only when characters remain. A
        // maxChars of 0 on non-empty text gives just "...".
        if (chars == maxChars) return out + "...";
        const Decoded d = DecodeUtf8(text);
        // Only the one bad byte is dropped, so each continuation byte of a broken sequence becomes
        // its own "\x" escape and counts as one character.
        if (d.length == 0) {
            out += Escape("\\x%02X", static_cast<std::uint8_t>(text.front()));
            text.remove_prefix(1);
        } else {
            if (!IsControl(d.code)) {
                out += text.substr(0, d.length);
            } else {
                out += d.code < 0x80 ? Escape("\\x%02X", d.code) : Escape("\\u%04X", d.code);
            }
            text.remove_prefix(d.length);
        }
        ++chars;
    }
    return out;
}

}  // namespace velotune::eq
