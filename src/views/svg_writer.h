// The views drawn as self-contained SVG documents (no script, no external reference), for
// slides, documents and web pages; the web page reuses these writers.
//
// Every drawn element of the data carries a class a page can style and select: `leaf` and
// `node` (tree circles), `edge` (tree lines, with `data-bit`), `literal` and `match` (tokens,
// with `data-pos` and `data-len`, a match also `data-dist`, `data-bits` and `data-src`, the
// position it copies from), `bar` (chart bars, with `data-value` and `data-count`), `block`
// (with `data-form`, `data-pos` and `data-len`), `entry` (archive rows), `profile` (the curve).
// Text is escaped (XmlText), so labels of any byte value and file names of any bytes never
// break the document.
#pragma once

#include <string>
#include <string_view>

namespace cps::views {

struct THuffmanView;
struct TLZ77View;
struct TBlockView;
struct TArchiveView;

struct TSvgOptions {
    std::string FileName; // shown in the title line; any bytes
};

std::string HuffmanSvg(const THuffmanView& view, const TSvgOptions& options);
std::string LZ77Svg(const TLZ77View& view, const TSvgOptions& options);
std::string BlockSvg(const TBlockView& view, const TSvgOptions& options);
std::string ArchiveSvg(const TArchiveView& view, const TSvgOptions& options);

// `text` for XML character data and attribute values: & < > " ' escaped, bytes that are not
// valid UTF-8 and characters XML 1.0 does not allow (controls, U+FFFE, U+FFFF) as U+FFFD.
std::string XmlText(std::string_view text);

} // namespace cps::views
