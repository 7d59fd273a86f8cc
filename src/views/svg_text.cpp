// XML escaping for the SVG writers (svg_writer.h): any bytes in, well-formed character data out.
#include "views/svg_writer.h"

namespace cps::views {

namespace {

// The length of the valid UTF-8 sequence at s[i], or 0; `code` gets its character.
std::size_t Utf8At(std::string_view s, std::size_t i, std::uint32_t& code) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len;
    std::uint32_t c;
    if (b < 0x80) {
        code = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        c = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        c = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        c = b & 0x07u;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        c = (c << 6) | (t & 0x3Fu);
    }
    // Overlong forms, surrogates and values past U+10FFFF are no UTF-8.
    if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    code = c;
    return len;
}

} // namespace

std::string XmlText(std::string_view text) {
    static const char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t c = 0;
        const std::size_t len = Utf8At(text, i, c);
        if (len == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        const bool allowed =
            c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
        if (!allowed) {
            out += kReplacement;
        } else if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '"') {
            out += "&quot;";
        } else if (c == '\'') {
            out += "&apos;";
        } else if (c == 0x9 || c == 0xA || c == 0xD) {
            out += "&#" + std::to_string(c) + ";"; // kept as written inside attribute values
        } else {
            out.append(text.data() + i, len);
        }
        i += len;
    }
    return out;
}

} // namespace cps::views
