// Display width and padding (see display_width.h). The width of a code point comes from a table
// of ranges generated from the Unicode data (display_width_table.h), searched by bisection.
#include "cli/display_width.h"

#include "cli/display_width_table.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace cps::cli {

namespace {

// The columns of one code point.
std::size_t CodePointWidth(std::uint32_t c) {
    if (c < 0x300) return 1; // before the first range: Latin, ASCII
    const TWidthRange* end = std::end(kWidthRanges);
    const TWidthRange* range =
        std::upper_bound(std::begin(kWidthRanges), end, c,
                         [](std::uint32_t value, const TWidthRange& r) { return value < r.First; });
    if (range == std::begin(kWidthRanges)) return 1;
    --range;
    return c <= range->Last ? range->Columns : 1;
}

// The length of the sound UTF-8 sequence at `at` and its code point, or 0 when there is none
// (a stray continuation byte, a cut or overlong sequence, a surrogate, past U+10FFFF).
std::size_t DecodeUtf8(const std::string& text, std::size_t at, std::uint32_t& c) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    std::uint32_t least = 0;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, least = 0x80, c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, least = 0x800, c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, least = 0x10000, c = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
}

} // namespace

std::size_t DisplayWidth(const std::string& text) {
    std::size_t columns = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::uint32_t c = 0;
        const std::size_t length = DecodeUtf8(text, at, c);
        columns += length == 0 ? 1 : CodePointWidth(c);
        at += length == 0 ? 1 : length;
    }
    return columns;
}

std::string PadCell(const std::string& text, std::size_t width, TAlign align) {
    const std::size_t columns = DisplayWidth(text);
    if (columns >= width) return text;
    const std::string blanks(width - columns, ' ');
    return align == TAlign::Left ? text + blanks : blanks + text;
}

} // namespace cps::cli
