// Labels of the cells of a byte grid (the window's token map and LZ77 step mode draw a cell a
// byte): a character of several bytes (UTF-8, or code page 932 text) stands over the cells of
// its bytes, so Japanese text reads as text; every other byte is its ByteLabel.
#pragma once

#include "views/byte_label.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cps::views {

struct TCellLabel {
    std::string Text;      // UTF-8; empty for the later bytes of a character
    std::int32_t Span = 1; // the cells the text stands over: 1, the bytes of a character, or 0
};

// One label a byte of data[0 .. size). A sequence is one character only when it is whole inside
// the range and valid (UTF-8: no overlong form, no surrogate, at most U+10FFFF; code page 932: a
// lead byte and a trail byte that convert).
std::vector<TCellLabel> CellLabels(const std::uint8_t* data, std::size_t size, TTextKind kind);

} // namespace cps::views
