// How wide a text is on a terminal, and the tool's one way of padding a table's cell to a
// column: by display width, not by bytes or characters. A Japanese heading ("圧縮率") takes two
// columns a character, a combining mark none, "∞" and every ASCII character one, so columns of
// the tool's tables (`cps list`, `cps archive list`, the help) stay aligned in every language,
// and text that is all ASCII is padded exactly as printf's "%-13s" and "%12s" pad it.
#pragma once

#include <cstddef>
#include <string>

namespace cps::cli {

// The columns `text` (UTF-8) takes: two for a character of East Asian Width W or F, none for a
// combining mark or a format character, one for any other; a byte that is no part of a sound
// UTF-8 sequence counts as one (the terminal shows a replacement for it).
std::size_t DisplayWidth(const std::string& text);

enum class TAlign { Left, Right };

// `text` padded with blanks to `width` columns, on the right (Left) or on the left (Right);
// a text as wide or wider is returned as it is, as printf leaves it.
std::string PadCell(const std::string& text, std::size_t width, TAlign align = TAlign::Left);

} // namespace cps::cli
