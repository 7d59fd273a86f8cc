// Escaping names for display (see name_escape.h).
#include "cps/name_escape.h"

#include <cstdint>

namespace cps {

namespace {

// Length of the valid UTF-8 character at s[i] (no overlong forms, no surrogates, at most
// U+10FFFF), or 0 when the byte there starts none.
std::size_t Utf8Length(const std::string& s, std::size_t i) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    std::size_t n = 0;
    std::uint32_t c = 0;
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b < 0xE0)
        n = 2, c = b & 0x1F;
    else if (b >= 0xE0 && b < 0xF0)
        n = 3, c = b & 0x0F;
    else if (b >= 0xF0 && b < 0xF5)
        n = 4, c = b & 0x07;
    else
        return 0;
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto t = static_cast<std::uint8_t>(s[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        c = c << 6 | (t & 0x3F);
    }
    if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    // C1 controls (U+0080..U+009F) act on some terminals as ESC sequences do.
    if (c >= 0x80 && c < 0xA0) return 0;
    return n;
}

} // namespace

std::string EscapedName(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const auto b = static_cast<std::uint8_t>(name[i]);
        const char* named = nullptr;
        switch (b) {
        case '\a':
            named = "\\a";
            break;
        case '\b':
            named = "\\b";
            break;
        case '\t':
            named = "\\t";
            break;
        case '\n':
            named = "\\n";
            break;
        case '\v':
            named = "\\v";
            break;
        case '\f':
            named = "\\f";
            break;
        case '\r':
            named = "\\r";
            break;
        case '\\':
            named = "\\\\";
            break;
        default:
            break;
        }
        if (named != nullptr) {
            out += named;
            ++i;
            continue;
        }
        const std::size_t n = Utf8Length(name, i);
        if (n == 0 || b < 0x20 || b == 0x7F) {
            out += '\\';
            out += static_cast<char>('0' + (b >> 6));
            out += static_cast<char>('0' + ((b >> 3) & 7));
            out += static_cast<char>('0' + (b & 7));
            ++i;
            continue;
        }
        out.append(name, i, n);
        i += n;
    }
    return out;
}

} // namespace cps
