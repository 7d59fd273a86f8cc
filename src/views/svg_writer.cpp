// The four views as SVG (svg_writer.h). Each writer lays its parts out top to bottom at fixed
// spacings, so the same view always gives the same document, and sizes grow with the data only
// where the data asks for it (a tree's leaves, a window's rows).
#include "views/svg_writer.h"

#include "views/archive_view.h"
#include "views/block_view.h"
#include "views/cell_labels.h"
#include "views/huffman_view.h"
#include "views/lz77_view.h"
#include "views/svg_document.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace cps::views {

namespace {

constexpr double kMargin = 20;
constexpr double kLineHeight = 16;

// The class names here are tied to the strings the writers pass as "class"; rename both together.
// form-0 to form-3 follow the numeric values of TBlockForm. `.match rect` sets no fill, because a
// fill in the style sheet would override the fill attribute that carries MatchFill's colour.
const char* const kStyle = R"(text { fill: #222; }
.title { font-size: 15px; font-weight: bold; }
.note { fill: #555; }
.small { font-size: 8px; }
.axis { stroke: #888; stroke-width: 1; fill: none; }
.limit { stroke: #c0392b; stroke-width: 1; stroke-dasharray: 4 3; fill: none; }
.edge { stroke: #999; stroke-width: 1; }
.bit { font-size: 8px; fill: #777; }
.node { fill: #bbb; stroke: #777; }
.leaf circle { fill: #dbe8f6; stroke: #4e79a7; }
.leaf text { fill: #222; }
.leaf-label { font-size: 9px; }
.literal rect { fill: #e4e4e4; stroke: #fff; }
.match rect { stroke: #fff; }
.cell-label { font-size: 9px; }
.bar { fill: #4e79a7; }
.code { fill: #f28e2b; }
.profile { fill: none; stroke: #4e79a7; stroke-width: 1.5; }
.profile-raw { fill: none; stroke: #b8cbe0; stroke-width: 1; }
.block { stroke: #fff; stroke-width: 0.5; }
.form-0 { fill: #59a14f; }
.form-1 { fill: #4e79a7; }
.form-2 { fill: #f28e2b; }
.form-3 { fill: #bab0ac; }
.kept { stroke: #222; stroke-width: 1.5; }
.entry rect.size { fill: #bab0ac; }
.entry rect.data { fill: #4e79a7; }
.match:hover rect.cell, .literal:hover rect, .block:hover, .bar:hover { opacity: 0.6; }
.source { visibility: hidden; fill: #f6d743; fill-opacity: 0.45; stroke: #c0392b; stroke-width: 1.5; }
.match:hover .source { visibility: visible; }
)";

// `format` must hold exactly one conversion for a double. Longer results are cut at 95 characters.
std::string Format(const char* format, double a) {
    char text[96];
    std::snprintf(text, sizeof text, format, a);
    return text;
}

std::string Bytes(std::int64_t n) {
    return std::to_string(n);
}

// A whole of zero or less gives "-" instead of a division by zero. The result can pass 100: 68 of
// 64 bytes gives "106.25%".
std::string Percent(std::int64_t part, std::int64_t whole) {
    return whole > 0
               ? Format("%.2f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole))
               : "-";
}

// The width a line of note text takes, near enough: 6.3 pixels a character of 11-pixel text
// (counted in UTF-8 lead bytes), twice that for the wide characters of Japanese.
double TextWidth(const std::string& text) {
    double w = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80) continue;
        // Lead bytes from 0xE3 on start the characters from U+3000 up, where kana and kanji lie.
        // The dash of TitleText starts with 0xE2 and counts as narrow.
        w += c >= 0xE3 ? 11.5 : 6.3;
    }
    return w;
}

// The widest of the heading's lines, for the document's width.
double HeadingWidth(const std::string& title, const std::vector<std::string>& lines) {
    // The title is set at 15 pixels and bold against the 11 pixels that TextWidth assumes; 15 / 11
    // is about 1.36, rounded up here.
    double w = TextWidth(title) * 1.4;
    for (const std::string& line : lines) w = std::max(w, TextWidth(line));
    return w + 2 * kMargin;
}

// The title line and the lines below it; returns the y below them.
double Heading(TSvgDocument& svg, const std::string& title, const std::vector<std::string>& lines) {
    // The y values are text baselines. With two lines the title stands at 32, the lines at 54 and
    // 70, and 86 is returned.
    double y = kMargin + 12;
    svg.Label(kMargin, y, title, "title");
    y += 6;
    for (const std::string& line : lines) {
        y += kLineHeight;
        svg.Label(kMargin, y, line, "note");
    }
    return y + kLineHeight;
}

std::string TitleText(const char* view, const TSvgOptions& options) {
    std::string t = std::string("cps show ") + view;
    // The bytes are a UTF-8 em dash. The file name is not escaped here, since Label escapes the
    // whole title when it is drawn.
    if (!options.FileName.empty()) t += " \xE2\x80\x94 " + options.FileName;
    return t;
}

// A bits-per-byte profile as a curve over `width`; returns its height.
double DrawProfile(TSvgDocument& svg, const TBitsProfile& profile, double x0, double y0,
                   double width, const std::string& caption) {
    const double height = 110;
    svg.Label(x0, y0, caption, "");
    const double top = y0 + 10, bottom = top + height;
    // The scale never ends below 9, so the dashed line at 8 bits per byte stays inside the plot
    // even when each bin is far cheaper. A dearest bin of 9.3 lifts the top to 10.
    double most = 9;
    for (double v : profile.BitsPerByte) most = std::max(most, v);
    most = std::ceil(most);
    const auto yOf = [&](double v) { return bottom - v / most * height; };
    svg.Open("path")
        .Attr("class", "axis")
        .Attr("d", "M" + Num(x0) + " " + Num(top) + " V" + Num(bottom) + " H" + Num(x0 + width))
        .End();
    svg.Open("path")
        .Attr("class", "limit")
        .Attr("d", "M" + Num(x0) + " " + Num(yOf(8)) + " H" + Num(x0 + width))
        .End();
    svg.Label(x0 + width + 4, yOf(8) + 3, "8 bits/byte", "small");
    svg.Label(x0 - 4, top + 3, Num(most), "small", "end");
    svg.Label(x0 - 4, bottom, "0", "small", "end");
    const std::size_t n = profile.BitsPerByte.size();
    if (n > 0) {
        const double step = width / static_cast<double>(n);
        // The raw curve is drawn first so that the smoothed one lies on top of it.
        for (int pass = 0; pass < 2; ++pass) {
            const std::vector<double>& values = pass == 0 ? profile.BitsPerByte : profile.Smoothed;
            // The loop below indexes by the raw curve's length, so a smoothed curve of another
            // length must be skipped, not read past its end.
            if (values.size() != n) continue;
            std::string d;
            for (std::size_t i = 0; i < n; ++i) {
                // Each point stands at the middle of its bin: four bins over 400 pixels give x
                // offsets of 50, 150, 250 and 350.
                d += (i == 0 ? "M" : " L") + Num(x0 + (static_cast<double>(i) + 0.5) * step) + " " +
                     Num(yOf(values[i]));
            }
            svg.Open("path").Attr("class", pass == 0 ? "profile-raw" : "profile").Attr("d", d);
            svg.Attr("data-bins", static_cast<long long>(n))
                .Attr("data-bytes-per-bin", static_cast<long long>(profile.BytesPerBin))
                .Close()
                .Title(pass == 0 ? "bits per byte, each bin" : "bits per byte, smoothed")
                .CloseElement("path");
        }
    }
    svg.Label(x0, bottom + 12, "0", "small");
    svg.Label(x0 + width, bottom + 12, Bytes(profile.Bytes), "small", "end");
    // The 26 pixels are the 10 between the caption and the plot, the 12 down to the labels under
    // the axis, and 4 of space.
    return height + 26;
}

// ---- Huffman ----------------------------------------------------------------------------------

constexpr double kLeafSpacing = 22;
constexpr double kLevelHeight = 38;
constexpr double kLeafRadius = 9;
constexpr double kNodeRadius = 4;

double TreeWidth(const TTreeView& tree) {
    // An empty tree still gets the width of one leaf, so callers can size the document without a
    // special case.
    return std::max(1, tree.Leaves) * kLeafSpacing;
}

std::string LeafTitle(const TTreeNode& node, std::int64_t inputBytes) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", node.Data);
    // The label goes in as it is, since Title escapes the whole string; escaping it here as well
    // would show the escapes to the reader.
    return "byte " + node.Label + " ($" + hex + "): " + std::to_string(node.Frequency) +
           " times (" + Percent(node.Frequency, inputBytes) + "), code " + node.Code + " (" +
           std::to_string(node.Depth) + " bits)";
}

// Draws a laid-out tree with its top left at (x0, y0); returns its height.
double DrawTree(TSvgDocument& svg, const TTreeView& tree, double x0, double y0,
                std::int64_t inputBytes, bool showLimit) {
    // The tree's layout is in units, X in leaf spacings and Y in levels, and these two turn it
    // into pixels. X = 2.5 lands 11 + 55 = 66 pixels right of x0, and level 3 lands 9 + 114 = 123
    // pixels below y0.
    const auto px = [&](const TTreeNode& n) { return x0 + kLeafSpacing / 2 + n.X * kLeafSpacing; };
    const auto py = [&](const TTreeNode& n) { return y0 + kLeafRadius + n.Y * kLevelHeight; };
    if (showLimit && tree.Depth > 16) {
        // The line runs through the centres of level 16, 9 + 16 * 38 = 617 pixels below y0, so
        // nodes under it have codes longer than the limit.
        const double y = y0 + kLeafRadius + 16 * kLevelHeight;
        svg.Open("path")
            .Attr("class", "limit")
            .Attr("d", "M" + Num(x0) + " " + Num(y) + " H" + Num(x0 + TreeWidth(tree)))
            .End();
        svg.Label(x0 + TreeWidth(tree) + 4, y + 3, "16 bits", "small");
    }
    // All edges are drawn before any node, so the circles cover the line ends. The root has no
    // parent and so no edge.
    for (const TTreeNode& node : tree.Nodes) {
        if (node.Parent < 0) continue;
        const TTreeNode& parent = tree.Nodes[static_cast<std::size_t>(node.Parent)];
        // A node's code is the path from the root, so its last digit is the bit of the edge that
        // leads to it.
        const int bit = node.Code.empty() ? 0 : node.Code.back() - '0';
        const double x1 = px(parent), y1 = py(parent), x2 = px(node), y2 = py(node);
        svg.Open("line")
            .Attr("class", "edge")
            .Attr("data-bit", bit)
            .Attr("x1", x1)
            .Attr("y1", y1)
            .Attr("x2", x2)
            .Attr("y2", y2)
            .End();
        // The digit stands 3 pixels beside the middle of the edge: a 0 ends to the left of it and
        // a 1 starts to the right, which keeps both clear of the line.
        svg.Label((x1 + x2) / 2 + (bit ? 3 : -3), (y1 + y2) / 2, bit ? "1" : "0", "bit",
                  bit ? "start" : "end");
    }
    for (const TTreeNode& node : tree.Nodes) {
        const double x = px(node), y = py(node);
        if (node.Leaf) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02X", node.Data);
            // The group makes the circle and its text share one tooltip, and lets the style sheet
            // reach both through the leaf class.
            svg.Open("g")
                .Attr("class", "leaf")
                .Attr("data-byte", hex)
                .Attr("data-code", node.Code)
                .Attr("data-count", static_cast<long long>(node.Frequency))
                .Close();
            svg.Title(LeafTitle(node, inputBytes));
            svg.Open("circle")
                .Attr("class", "leaf-circle")
                .Attr("cx", x)
                .Attr("cy", y)
                .Attr("r", kLeafRadius)
                .End();
            svg.Label(x, y + 3, node.Label, "leaf-label", "middle");
            svg.CloseElement("g");
        } else {
            svg.Open("circle")
                .Attr("class", "node")
                .Attr("data-code", node.Code)
                .Attr("data-count", static_cast<long long>(node.Frequency))
                .Attr("cx", x)
                .Attr("cy", y)
                .Attr("r", kNodeRadius)
                .Close();
            // An empty code marks the root, which no edge leads to.
            svg.Title((node.Code.empty() ? std::string("root") : "node " + node.Code) + ": " +
                      std::to_string(node.Frequency) + " bytes below");
            svg.CloseElement("circle");
        }
    }
    // The tree's extent from y0, with 8 pixels below it: a depth of 3 gives 18 + 114 + 8 = 140.
    // Callers add this to their y to place the next part.
    return kLeafRadius * 2 + tree.Depth * kLevelHeight + 8;
}

// The code-length chart; returns its height.
double DrawLengthChart(TSvgDocument& svg, const std::vector<TCodeLengthBar>& bars, double x0,
                       double y0, const std::string& caption) {
    const double height = 100, barWidth = 26;
    svg.Label(x0, y0, caption, "");
    const double top = y0 + 22, bottom = top + height;
    // Bars are scaled to the largest share, not to 100%, so shares of 0.5, 0.25 and 0.25 are drawn
    // 100, 50 and 50 pixels high. Without a positive share the divisor becomes 1 and all bars are
    // flat.
    double most = 0;
    for (const TCodeLengthBar& b : bars) most = std::max(most, b.Share);
    if (most <= 0) most = 1;
    svg.Open("path")
        .Attr("class", "axis")
        .Attr("d", "M" + Num(x0) + " " + Num(bottom) + " H" + Num(x0 + bars.size() * barWidth))
        .End();
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const TCodeLengthBar& b = bars[i];
        const double h = b.Share / most * height;
        const double x = x0 + static_cast<double>(i) * barWidth;
        svg.Open("rect")
            .Attr("class", "bar")
            .Attr("data-value", b.Length)
            .Attr("data-count", b.Symbols)
            .Attr("data-bytes", static_cast<long long>(b.Bytes))
            .Attr("x", x + 3)
            .Attr("y", bottom - h)
            .Attr("width", barWidth - 6)
            .Attr("height", h)
            .Close();
        svg.Title(std::to_string(b.Symbols) + " symbols of " + std::to_string(b.Length) +
                  " bits: " + std::to_string(b.Bytes) + " bytes (" +
                  Format("%.2f%%", 100 * b.Share) + ")");
        svg.CloseElement("rect");
        // A length that no symbol uses keeps its place and its number on the axis but gets no
        // count, so gaps between used lengths stay visible.
        if (b.Symbols > 0)
            svg.Label(x + barWidth / 2, bottom - h - 3, std::to_string(b.Symbols), "small",
                      "middle");
        svg.Label(x + barWidth / 2, bottom + 11, std::to_string(b.Length), "small", "middle");
    }
    svg.Label(x0, bottom + 24, "code length in bits (bar: share of the input; number: symbols)",
              "small");
    // Covers 22 pixels above the bars, the bars, the caption 24 pixels below them and 16 pixels of
    // space.
    return height + 62;
}

// ---- LZ77 -------------------------------------------------------------------------------------

constexpr int kRowBytes = 64;
constexpr double kCellWidth = 14;
constexpr double kRowHeight = 24;
constexpr double kCellHeight = 19;
constexpr double kMapLeft = 70;

std::string MatchFill(std::int32_t length) {
    // Short matches warm, long ones cool: the hue follows log2 of the length (3 .. 256).
    const double t = std::clamp(
        (std::log2(static_cast<double>(length)) - std::log2(3.0)) / (8 - std::log2(3.0)), 0.0, 1.0);
    // t runs from 0 to 1, so the hue runs from 30 to 210: length 3 gives 30, length 28 about 120
    // and length 256 gives 210. The clamp holds other lengths at the ends of the range.
    return "hsl(" + Num(30 + t * 180) + ",60%,62%)";
}

// The labels of the window's literal cells (CellLabels, cell_labels.h): a character of several
// bytes that are all literals stands over its first cell (`spans` its bytes) and nothing over the
// others; a printable byte is itself; any other byte, and a byte of a character a match splits,
// is a middle dot (its value is in the tooltip).
std::vector<std::string> LiteralCells(const TTokenWindow& w, TTextKind kind,
                                      std::vector<std::int32_t>& spans) {
    const std::size_t n = w.Bytes.size();
    // Marks which bytes of the window are literals, by position relative to From. Bytes covered by
    // matches stay 0, and their cells stay empty.
    std::vector<char> literal(n, 0);
    for (const TLZ77Token& t : w.Tokens)
        if (!t.IsMatch()) literal[static_cast<std::size_t>(t.Position - w.From)] = 1;
    const std::vector<TCellLabel> labels = CellLabels(w.Bytes.data(), n, kind);
    std::vector<std::string> cells(n);
    spans.assign(n, 1);
    for (std::size_t i = 0; i < n; ++i) {
        if (!literal[i]) continue;
        const TCellLabel& label = labels[i];
        const auto span = static_cast<std::size_t>(label.Span);
        bool whole = span > 1;
        // One matched byte inside the character is enough to clear `whole`; its literal bytes then
        // get single cells of their own.
        for (std::size_t k = 1; whole && k < span; ++k) whole = literal[i + k] != 0;
        if (whole) {
            cells[i] = label.Text;
            spans[i] = label.Span;
            // Together with the loop's ++i this passes the rest of the character. For a 3-byte
            // character at 5, cell 5 holds the text and spans[5] is 3, cells 6 and 7 stay empty
            // with a span of 1, and the loop goes on at 8.
            i += span - 1;
            continue;
        }
        const std::uint8_t b = w.Bytes[i];
        cells[i] = span == 1 && ByteIsPrintable(b, kind) ? label.Text : "\xC2\xB7";
    }
    return cells;
}

// The token map of the window; returns its height.
double DrawTokenMap(TSvgDocument& svg, const TLZ77View& view, double y0) {
    // The code below indexes Bytes by position minus From, which is only valid when both describe
    // the same range; hence the check on the sizes. A stored result also ends here when it has no
    // tokens.
    const TTokenWindow& w = view.Window;
    // A window whose bytes do not match its tokens (a view put together by hand) is not drawn.
    if (w.Tokens.empty() || w.To - w.From != static_cast<std::int64_t>(w.Bytes.size())) {
        svg.Label(kMargin, y0,
                  view.Stored ? "no tokens: the encoder wrote the stored form"
                              : "no tokens in this window",
                  "note");
        return kLineHeight * 2;
    }
    // Both ranges are printed with their last member included: 5 tokens from token 10 read
    // "10..14".
    std::string caption =
        "tokens " + std::to_string(w.FirstToken) + ".." +
        std::to_string(w.FirstToken + static_cast<std::int64_t>(w.Tokens.size()) - 1) + ", bytes " +
        std::to_string(w.From) + ".." + std::to_string(w.To - 1) + " of " +
        std::to_string(view.InputBytes);
    // -1 means there is no such window, so the test is >= 0; 0 is a real start.
    if (w.Previous >= 0) caption += "; previous window --from " + std::to_string(w.Previous);
    if (w.Next >= 0) caption += "; next window --from " + std::to_string(w.Next);
    svg.Label(kMargin, y0, caption, "");
    const double top = y0 + 10;
    // Rows begin at multiples of 64 of the input, not at the window's start. A window from byte
    // 100 has rowBase 64, and its first cell stands in column 36.
    const std::int64_t rowBase = w.From - w.From % kRowBytes;
    // Valid only for positions from rowBase on: a smaller one gives a negative remainder and a
    // cell left of the map.
    const auto cellX = [&](std::int64_t pos) {
        return kMapLeft + static_cast<double>((pos - rowBase) % kRowBytes) * kCellWidth;
    };
    const auto rowY = [&](std::int64_t pos) {
        // The division is done on integers before the cast, so all 64 positions of a row get the
        // same y.
        return top + static_cast<double>((pos - rowBase) / kRowBytes) * kRowHeight;
    };
    for (std::int64_t row = rowBase; row < w.To; row += kRowBytes)
        svg.Label(kMapLeft - 6, rowY(row) + 13, std::to_string(row), "small", "end");
    std::vector<std::int32_t> spans;
    const std::vector<std::string> cells = LiteralCells(w, view.TextKind, spans);
    std::vector<std::int32_t> owners(cells.size(), 0); // bytes back to the character's first
    // Fills in the way back from each later byte: a 3-byte character gives 0, 1, 2, so position
    // minus owner is its first byte for each of them. Other cells keep 0 and own themselves.
    for (std::size_t i = 0; i < cells.size(); ++i)
        for (std::int32_t k = 1; k < spans[i]; ++k) owners[i + static_cast<std::size_t>(k)] = k;
    for (const TLZ77Token& t : w.Tokens) {
        const std::int64_t pos = t.Position;
        if (!t.IsMatch()) {
            const std::uint8_t b = w.Bytes[static_cast<std::size_t>(pos - w.From)];
            const std::string label = ByteLabel(b, view.TextKind);
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02X", b);
            svg.Open("g")
                .Attr("class", "literal")
                .Attr("data-pos", static_cast<long long>(pos))
                .Attr("data-len", 1)
                .Attr("data-bits", t.Bits)
                .Attr("data-byte", hex)
                .Close();
            svg.Title("literal " + label + " ($" + hex + ") at " + std::to_string(pos) +
                      ": 9 bits");
            svg.Open("rect")
                .Attr("class", "cell")
                .Attr("x", cellX(pos))
                .Attr("y", rowY(pos))
                .Attr("width", kCellWidth)
                .Attr("height", kCellHeight)
                .End();
            // A character of several bytes stands over all of them, drawn with its last byte
            // so that no later cell covers it.
            const std::int64_t first = pos - owners[static_cast<std::size_t>(pos - w.From)];
            const std::string& cell = cells[static_cast<std::size_t>(first - w.From)];
            const std::int32_t span = spans[static_cast<std::size_t>(first - w.From)];
            // Earlier bytes of the character draw only their rectangle. The cells of matches are
            // empty, and so is nothing drawn for an empty label.
            if (!cell.empty() && first + span - 1 == pos) {
                // The label is centred over the part of the character that fits in its first row:
                // a 3-byte character starting in column 62 has only 2 cells there.
                const double width = static_cast<double>(
                    std::min<std::int64_t>(span, kRowBytes - (first - rowBase) % kRowBytes));
                svg.Label(cellX(first) + width * kCellWidth / 2, rowY(first) + 13, cell,
                          "cell-label", "middle");
            }
            svg.CloseElement("g");
            continue;
        }
        // The source can lie before the window. Its position is still given in the tooltip and in
        // data-src, while the outline below is limited to what the map shows.
        const std::int64_t src = pos - t.Distance;
        svg.Open("g")
            .Attr("class", "match")
            .Attr("data-pos", static_cast<long long>(pos))
            .Attr("data-len", t.Length)
            .Attr("data-dist", t.Distance)
            .Attr("data-bits", t.Bits)
            .Attr("data-src", static_cast<long long>(src))
            .Close();
        svg.Title("match at " + std::to_string(pos) + ": " + std::to_string(t.Length) +
                  " bytes from " + std::to_string(t.Distance) + " back (" + std::to_string(src) +
                  "), " + std::to_string(t.Bits) + " bits, " +
                  Format("%.2f bits/byte", static_cast<double>(t.Bits) / t.Length));
        const std::string fill = MatchFill(t.Length);
        bool labelled = false;
        for (std::int64_t p = pos; p < pos + t.Length;) {
            // A match is cut into one rectangle per row. With rowBase 64, a match of 20 bytes at
            // 120 has its first row end at 128, which gives pieces of 8 and 12 cells.
            const std::int64_t rowEnd = p - (p - rowBase) % kRowBytes + kRowBytes;
            const std::int64_t end = std::min<std::int64_t>(pos + t.Length, rowEnd);
            const double width = static_cast<double>(end - p) * kCellWidth;
            svg.Open("rect")
                .Attr("class", "cell")
                .Attr("x", cellX(p))
                .Attr("y", rowY(p))
                .Attr("width", width)
                .Attr("height", kCellHeight)
                .Attr("fill", fill)
                .End();
            // One label per match, on its first piece of at least two cells; a single cell at the
            // end of a row leaves it to the next piece. Six cells have room for length and
            // distance, fewer show the length alone.
            if (!labelled && end - p >= 2) {
                const std::string text =
                    end - p >= 6 ? std::to_string(t.Length) + "/" + std::to_string(t.Distance)
                                 : std::to_string(t.Length);
                svg.Label(cellX(p) + width / 2, rowY(p) + 13, text, "cell-label", "middle");
                labelled = true;
            }
            p = end;
        }
        // The bytes it copies, outlined while the pointer is on the match (the style sheet
        // shows them on hover; no script): drawn after every earlier token, so on top of them.
        for (std::int64_t p = std::max(src, w.From); p < src + t.Length;) {
            // Starts no earlier than the window's first byte, since bytes before it have no cells;
            // a source wholly before the window gives no outline. A distance shorter than the
            // length makes the source run into the match itself: length 10 at 200 with distance 1
            // outlines 199 to 208.
            const std::int64_t rowEnd = p - (p - rowBase) % kRowBytes + kRowBytes;
            const std::int64_t end = std::min<std::int64_t>(src + t.Length, rowEnd);
            svg.Open("rect")
                .Attr("class", "source")
                .Attr("x", cellX(p))
                .Attr("y", rowY(p))
                .Attr("width", static_cast<double>(end - p) * kCellWidth)
                .Attr("height", kCellHeight)
                .End();
            p = end;
        }
        svg.CloseElement("g");
    }
    // Counted from rowBase, not From, since the first row may start before the window: bytes 100
    // to 2147 take 2084 / 64, rounded up to 33 rows.
    const double rows = std::ceil(static_cast<double>(w.To - rowBase) / kRowBytes);
    const double y = top + rows * kRowHeight + 4;
    svg.Label(kMapLeft, y + 8,
              "grey: literal (9 bits); coloured: match, labelled length/distance, warm short to "
              "cool long; the pointer on a match outlines its source",
              "small");
    return y + 14 - y0;
}

// A distribution with the code lengths of its Huffman code; returns its height.
double DrawDistribution(TSvgDocument& svg, const std::vector<TDistributionBar>& bars, double x0,
                        double y0, double width, const std::string& caption,
                        const std::string& valueName) {
    const double height = 90, codeHeight = 34;
    svg.Label(x0, y0, caption, "");
    const double top = y0 + 12, bottom = top + height;
    // Starting at 1 avoids a division by zero when no match occurred.
    std::int64_t most = 1;
    std::size_t shown = 0; // up to the last symbol that occurred (at least one bar)
    for (std::size_t i = 0; i < bars.size(); ++i) {
        most = std::max(most, bars[i].Count);
        if (bars[i].Count > 0) shown = i + 1;
    }
    // With bars but no matches one flat bar is kept; with no bars at all `shown` is 0 and the loop
    // below draws nothing.
    shown = std::max<std::size_t>(shown, std::min<std::size_t>(bars.size(), 1));
    const double step = shown > 0 ? width / static_cast<double>(shown) : width;
    svg.Open("path")
        .Attr("class", "axis")
        .Attr("d", "M" + Num(x0) + " " + Num(bottom) + " H" + Num(x0 + width))
        .End();
    for (std::size_t i = 0; i < shown; ++i) {
        const TDistributionBar& b = bars[i];
        const double x = x0 + static_cast<double>(i) * step;
        // Heights are relative to the commonest symbol, so bars can be compared within one chart
        // but not between the two charts.
        const double h = static_cast<double>(b.Count) / static_cast<double>(most) * height;
        svg.Open("rect")
            .Attr("class", "bar")
            .Attr("data-value", b.Value)
            .Attr("data-count", static_cast<long long>(b.Count))
            .Attr("data-code-length", b.CodeLength)
            .Attr("x", x + step * 0.1)
            .Attr("y", bottom - h)
            .Attr("width", step * 0.8)
            .Attr("height", h)
            .Close();
        svg.Title(valueName + " " + std::to_string(b.Value) + ": " + std::to_string(b.Count) +
                  " matches" +
                  (b.CodeLength > 0 ? ", code of " + std::to_string(b.CodeLength) + " bits" : ""));
        svg.CloseElement("rect");
        if (b.CodeLength > 0) {
            // The code bar hangs below the axis, and 16 bits fill its 34 pixels: a code of 8 bits
            // is 17 pixels long. Symbols without a code get none.
            const double ch = static_cast<double>(b.CodeLength) / 16.0 * codeHeight;
            svg.Open("rect")
                .Attr("class", "code")
                .Attr("data-value", b.Value)
                .Attr("data-code-length", b.CodeLength)
                .Attr("x", x + step * 0.1)
                .Attr("y", bottom + 2)
                .Attr("width", step * 0.8)
                .Attr("height", ch)
                .End();
        }
        // Thins out the numbers where bars are narrow. With 30 bars only indexes 0, 8, 16 and 24
        // are labelled, which for match lengths, starting at 3, read 3, 11, 19 and 27.
        const std::size_t every = shown <= 20 ? 1 : shown <= 64 ? 8 : 32;
        if (i % every == 0)
            svg.Label(x + step / 2, bottom + codeHeight + 14, std::to_string(b.Value), "small",
                      "middle");
    }
    svg.Label(x0, bottom + codeHeight + 27,
              "blue: matches; orange, below: length of its Huffman code (full height 16 bits)",
              "small");
    // The lower caption stands 163 pixels below y0 and the return value is 172, so 9 pixels stay
    // free under it.
    return height + codeHeight + 48;
}

// ---- blocks -----------------------------------------------------------------------------------

std::string CandidateText(const TBlockRecord& b) {
    const TBlockCandidates& c = b.Candidates;
    // The byte range includes its last byte: a block of 65536 at offset 65536 reads
    // "65536..131071".
    std::string t = "block " + std::to_string(b.Index) + ", bytes " + std::to_string(b.Offset) +
                    ".." + std::to_string(b.Offset + b.Size - 1) + ": kept " +
                    BlockFormName(c.Kept) + ", " + std::to_string(c.KeptSize) + " bytes (" +
                    Percent(c.KeptSize, b.Size) + "); LZ77 " + std::to_string(c.LZ77Size) +
                    (c.LZ77Stored ? " (stored)" : "");
    // A negative size means this candidate has no result, so it is left out of the text; the same
    // test guards the Huffman one.
    if (c.HuffmanLZ77Size >= 0)
        t += ", LZ77+Huffman " + std::to_string(c.HuffmanLZ77Size) +
             (c.HuffmanStored ? " (stored)" : "");
    if (c.HuffmanSize >= 0)
        t += ", Huffman " + std::to_string(c.HuffmanSize) + (c.HuffmanStored ? " (stored)" : "");
    if (c.Mended) t += "; the block is itself an LZ77 stream: its stored LZ77 form was coded";
    return t;
}

} // namespace

std::string HuffmanSvg(const THuffmanView& view, const TSvgOptions& options) {
    TSvgDocument svg;
    std::vector<std::string> lines;
    lines.push_back(std::to_string(view.InputBytes) + " bytes, " + std::to_string(view.Symbols) +
                    " distinct; written " + std::to_string(view.OutputBytes) + " bytes (" +
                    Percent(view.OutputBytes, view.InputBytes) + ")" +
                    (view.Stored ? ", the stored form: coding would not pay" : ", coded form"));
    lines.push_back("entropy " + Format("%.4f", view.Entropy) + " bits/byte; average code length " +
                    Format("%.4f", view.AverageLength) + " bits/byte" +
                    (view.LengthLimited
                         ? " (first tree " + Format("%.4f", view.FirstAverageLength) + ", depth " +
                               std::to_string(view.FirstTree.Depth) + ", limited to 16 bits)"
                         : "; no code longer than 16 bits, no limit needed"));
    double y = Heading(svg, TitleText("huffman", options), lines);
    // At least 560 pixels, and never narrower than the heading; the trees and the chart of the
    // first lengths may widen it further below.
    double width = std::max(560.0, HeadingWidth(TitleText("huffman", options), lines));
    if (view.LimitedTree.Root < 0) {
        svg.Label(kMargin, y, "an empty input has no tree", "note");
        y += kLineHeight * 2;
    } else {
        // The first tree is shown only when the limit changed it. Otherwise the tree drawn below
        // is the only one needed.
        if (view.LengthLimited) {
            svg.Label(kMargin, y,
                      "the tree as first built (depth " + std::to_string(view.FirstTree.Depth) +
                          "; dashed: the 16-bit limit)",
                      "");
            y += 10;
            y += DrawTree(svg, view.FirstTree, kMargin, y, view.InputBytes, true) + 10;
            // The 60 pixels leave room for the "16 bits" label that DrawTree puts to the right of
            // the tree.
            width = std::max(width, TreeWidth(view.FirstTree) + 60);
        }
        svg.Label(kMargin, y,
                  std::string("the code written: ") +
                      (view.LengthLimited ? "after the 16-bit limit, " : "") +
                      "leaves in code order, 0 to the left",
                  "");
        y += 10;
        y += DrawTree(svg, view.LimitedTree, kMargin, y, view.InputBytes, false) + 10;
        width = std::max(width, TreeWidth(view.LimitedTree) + 60);
        // A copy, because the unused lengths at the long end are cut off for the drawing while the
        // view is const. Unused lengths between used ones stay.
        std::vector<TCodeLengthBar> bars = view.Lengths;
        while (!bars.empty() && bars.back().Symbols == 0) bars.pop_back();
        y += 6;
        y += DrawLengthChart(svg, bars, kMargin, y, "code lengths of the code written");
        if (view.LengthLimited) {
            y += DrawLengthChart(svg, view.FirstLengths, kMargin, y,
                                 "code lengths of the tree as first built");
            // 26 repeats the barWidth of DrawLengthChart; change both together, or a wide chart
            // runs out of the document.
            width = std::max(width, view.FirstLengths.size() * 26.0 + 60);
        }
    }
    // The size is only known here, after the last part has been drawn; each part has moved y down
    // and may have widened the document.
    return svg.Finish(width + kMargin, y + kMargin, kStyle);
}

std::string LZ77Svg(const TLZ77View& view, const TSvgOptions& options) {
    TSvgDocument svg;
    std::vector<std::string> lines;
    lines.push_back(std::to_string(view.InputBytes) + " bytes; written " +
                    std::to_string(view.OutputBytes) + " bytes (" +
                    Percent(view.OutputBytes, view.InputBytes) + ")" +
                    (view.Stored ? ", the stored form: coding was given up" : ""));
    lines.push_back(std::to_string(view.Tokens) + " tokens: " + std::to_string(view.Literals) +
                    " literals (" + std::to_string(view.LiteralBits) + " bits), " +
                    std::to_string(view.Matches) + " matches covering " +
                    std::to_string(view.MatchedBytes) + " bytes (" +
                    std::to_string(view.MatchBits) + " bits)");
    lines.push_back("window " + std::to_string(view.DicSize) + ", longest match " +
                    std::to_string(view.MaxMatch) +
                    (view.OptimalParse ? ", optimal parse"
                                       : ", lazy " + std::to_string(view.LazyCount) +
                                             ", search mode " + std::to_string(view.SearchMode)));
    double y = Heading(svg, TitleText("lz77", options), lines);
    // Fixed by the token map, 70 + 64 * 14 = 966 pixels, whatever the input. Only the height grows
    // with the window.
    const double width = kMapLeft + kRowBytes * kCellWidth;
    y += DrawTokenMap(svg, view, y) + 10;
    // The two charts stand side by side: half is 453, the first runs from 40 to 493 and the second
    // from 533 to 966, level with the map's right edge.
    const double half = (width - kMargin - 40) / 2;
    const double h1 =
        DrawDistribution(svg, view.Lengths, kMargin + 20, y, half, "match lengths", "length");
    const double h2 = DrawDistribution(svg, view.DistanceBits, kMargin + 60 + half, y, half - 20,
                                       "bit counts of the match distances", "bit count");
    // Both charts start at the same y, so the taller one decides where the profile begins.
    y += std::max(h1, h2) + 10;
    // The curve ends 80 pixels before the map does, which leaves room for the label of the 8-bit
    // line at its right. An empty profile, as a stored result has, draws the axes without curves.
    y += DrawProfile(svg, view.Profile, kMargin + 20, y, width - kMargin - 100,
                     "bits per input byte along the whole input (" +
                         std::to_string(view.Profile.Bits.size()) + " bins of " +
                         std::to_string(view.Profile.BytesPerBin) + " bytes, smoothed)");
    return svg.Finish(width + kMargin, y + kMargin, kStyle);
}

std::string BlockSvg(const TBlockView& view, const TSvgOptions& options) {
    TSvgDocument svg;
    std::vector<std::string> lines;
    lines.push_back(std::to_string(view.InputBytes) + " bytes in " +
                    std::to_string(view.BlockCount) + " blocks of " +
                    std::to_string(view.BlockSize) + "; written " +
                    std::to_string(view.OutputBytes) + " bytes (" +
                    Percent(view.OutputBytes, view.InputBytes) + ")");
    std::string forms;
    for (int f = 0; f < 4; ++f) {
        if (!forms.empty()) forms += "; ";
        // The enum's value serves as index into BlocksByForm, and below as the number in the form
        // class, so the counts, the legend and the strip agree.
        forms += std::string(BlockFormName(static_cast<TBlockForm>(f))) + " " +
                 std::to_string(view.BlocksByForm[static_cast<std::size_t>(f)]);
    }
    lines.push_back("blocks by kept form: " + forms);
    double y = Heading(svg, TitleText("compress", options), lines);
    const double width = 900, x0 = kMargin + 20, stripWidth = width - 60;
    // Legend.
    for (int f = 0; f < 4; ++f) {
        const double x = x0 + f * 150;
        svg.Open("rect")
            .Attr("class", "form-" + std::to_string(f))
            .Attr("x", x)
            .Attr("y", y - 9)
            .Attr("width", 12)
            .Attr("height", 12)
            .End();
        svg.Label(x + 16, y + 1, BlockFormName(static_cast<TBlockForm>(f)), "");
    }
    y += 16;
    // The strip: one rectangle per block, or per run of one form when blocks are too many to
    // tell apart (each run then says how many blocks it holds).
    const double stripHeight = 34;
    // At least 1, so that an empty input does not divide by zero.
    const double total = static_cast<double>(std::max<std::int64_t>(1, view.InputBytes));
    // The strip is 840 pixels wide, so beyond 2048 blocks each has less than half a pixel on
    // average.
    const bool runs = view.Blocks.size() > 2048;
    for (std::size_t i = 0; i < view.Blocks.size();) {
        const TBlockRecord& b = view.Blocks[i];
        std::size_t j = i + 1;
        std::int64_t len = b.Size;
        // j ends one past the last block drawn by this rectangle: the whole run of equal forms, or
        // just i + 1 when blocks are drawn singly.
        if (runs)
            while (j < view.Blocks.size() && view.Blocks[j].Candidates.Kept == b.Candidates.Kept)
                len += view.Blocks[j++].Size;
        const int form = static_cast<int>(b.Candidates.Kept);
        // x is computed from the block's own offset, not by adding up widths, so the minimum width
        // of half a pixel cannot push later blocks out of place.
        const double x = x0 + static_cast<double>(b.Offset) / total * stripWidth;
        const double w = std::max(0.5, static_cast<double>(len) / total * stripWidth);
        svg.Open("rect")
            .Attr("class", "block form-" + std::to_string(form))
            .Attr("data-form", BlockFormName(b.Candidates.Kept))
            .Attr("data-index", static_cast<long long>(b.Index))
            .Attr("data-pos", static_cast<long long>(b.Offset))
            .Attr("data-len", static_cast<long long>(len))
            .Attr("data-kept", static_cast<long long>(b.Candidates.KeptSize));
        if (runs) svg.Attr("data-blocks", static_cast<long long>(j - i));
        svg.Attr("x", x).Attr("y", y).Attr("width", w).Attr("height", stripHeight).Close();
        svg.Title(runs ? std::to_string(j - i) + " blocks from " + std::to_string(b.Index) +
                             " kept " + BlockFormName(b.Candidates.Kept)
                       : CandidateText(b));
        svg.CloseElement("rect");
        i = j;
    }
    if (view.BlocksCut)
        svg.Label(x0, y + stripHeight + 12,
                  "(only the first " + std::to_string(view.Blocks.size()) + " blocks are drawn)",
                  "small");
    svg.Label(x0, y + stripHeight + 12, "0", "small");
    svg.Label(x0 + stripWidth, y + stripHeight + 12, Bytes(view.InputBytes), "small", "end");
    y += stripHeight + 30;

    // The candidates of each block, as a share of its bytes, when they can be told apart.
    if (!view.Blocks.empty() && view.Blocks.size() <= 96) {
        svg.Label(
            x0 - 20, y,
            "candidates of each block (size / block bytes; outlined: kept; dashed line: 100%)", "");
        const double top = y + 10, height = 80;
        const double slot = stripWidth / static_cast<double>(view.Blocks.size());
        // Starting at 1 keeps the 100% line inside the plot. The stored candidate, at 4 bytes more
        // than the block, lifts the top slightly above it.
        double most = 1.0;
        for (const TBlockRecord& b : view.Blocks) {
            const auto& c = b.Candidates;
            for (std::int64_t s : {c.LZ77Size, c.HuffmanLZ77Size, c.HuffmanSize, b.Size + 4})
                if (s >= 0 && b.Size > 0) most = std::max(most, static_cast<double>(s) / b.Size);
        }
        const double bottom = top + height;
        const auto yOf = [&](double share) { return bottom - share / most * height; };
        svg.Open("path")
            .Attr("class", "limit")
            .Attr("d", "M" + Num(x0) + " " + Num(yOf(1)) + " H" + Num(x0 + stripWidth))
            .End();
        for (std::size_t i = 0; i < view.Blocks.size(); ++i) {
            const TBlockRecord& b = view.Blocks[i];
            const auto& c = b.Candidates;
            struct TCandidate {
                TBlockForm Form;
                std::int64_t Size;
                const char* Name;
            };
            // The bars take their colour from the index in this array, while the strip and the
            // legend use the enum's value. The entries must therefore stand in the order of
            // TBlockForm, or the colours disagree. A size of -1 means no bar, which also leaves
            // out a Huffman candidate that was stored.
            const TCandidate cands[4] = {
                {TBlockForm::kLZ77, c.LZ77Size, "LZ77"},
                {TBlockForm::kHuffmanLZ77, c.HuffmanLZ77Size, "LZ77+Huffman"},
                {TBlockForm::kHuffman, c.HuffmanStored ? -1 : c.HuffmanSize, "Huffman"},
                {TBlockForm::kStored, b.Size + 4, "stored"},
            };
            // The four bars share 80% of the slot, with a tenth free on each side: at 8.75 pixels
            // a slot each bar is 1.75 wide. A missing candidate leaves its place empty, so a form
            // keeps the same position in each block.
            const double bw = slot * 0.8 / 4;
            for (int k = 0; k < 4; ++k) {
                if (cands[k].Size < 0 || b.Size <= 0) continue;
                const double share = static_cast<double>(cands[k].Size) / b.Size;
                const double x = x0 + i * slot + slot * 0.1 + k * bw;
                const bool kept = cands[k].Form == c.Kept;
                svg.Open("rect")
                    .Attr("class",
                          std::string("bar form-") + std::to_string(k) + (kept ? " kept" : ""))
                    .Attr("data-block", static_cast<long long>(b.Index))
                    .Attr("data-value", cands[k].Name)
                    .Attr("data-count", static_cast<long long>(cands[k].Size))
                    .Attr("x", x)
                    .Attr("y", yOf(share))
                    .Attr("width", bw)
                    .Attr("height", bottom - yOf(share))
                    .Close();
                svg.Title(std::string(cands[k].Name) + ": " + std::to_string(cands[k].Size) +
                          " bytes (" + Percent(cands[k].Size, b.Size) + ")" +
                          (kept ? ", kept" : ""));
                svg.CloseElement("rect");
            }
        }
        // y moves on only when the candidates were drawn; otherwise the profile follows the strip
        // directly.
        y = bottom + 24;
    }
    y += DrawProfile(svg, view.Profile, x0, y, stripWidth - 60,
                     "bits per input byte of the kept forms along the whole input");
    return svg.Finish(width + kMargin, y + kMargin, kStyle);
}

std::string ArchiveSvg(const TArchiveView& view, const TSvgOptions& options) {
    TSvgDocument svg;
    std::vector<std::string> lines;
    lines.push_back(std::to_string(view.Files) + " files, " + std::to_string(view.Folders) +
                    " folders; " + std::to_string(view.TotalSize) + " bytes stored in " +
                    std::to_string(view.TotalData) + " (" +
                    Percent(view.TotalData, view.TotalSize) + ")" +
                    (view.Damaged ? "; the archive is damaged after the last entry shown" : ""));
    double y = Heading(svg, TitleText("archive", options), lines);
    svg.Label(kMargin, y - 4, "grey: the file's bytes; blue: the bytes stored for it; the ratio",
              "small");
    y += 6;
    // Three columns: names from 20, bars from 320 to 740, ratios from 748. The document's width at
    // the end is the sum of these with both margins and 60 pixels for the ratio.
    const double nameWidth = 300, barWidth = 420, rowHeight = 18;
    // The largest file sets the scale for all rows, so bars can be compared between entries; the
    // floor of 1 covers archives that hold only empty files or folders.
    std::int64_t most = 1;
    for (const TArchiveEntryView& e : view.Entries) most = std::max(most, e.FileSize);
    for (std::size_t i = 0; i < view.Entries.size(); ++i) {
        const TArchiveEntryView& e = view.Entries[i];
        const double yy = y + static_cast<double>(i) * rowHeight;
        svg.Open("g")
            .Attr("class", "entry")
            .Attr("data-size", static_cast<long long>(e.FileSize))
            .Attr("data-data", static_cast<long long>(e.DataSize))
            .Attr("data-folder", e.Folder ? 1 : 0)
            .Close();
        svg.Title(e.Name + (e.Folder ? " (folder)"
                                     : ": " + std::to_string(e.FileSize) + " bytes, " +
                                           std::to_string(e.DataSize) + " stored" +
                                           (e.Compressed ? ", coded" : ", as they are")));
        // The trailing backslash tells folders from files; they get no bars and no ratio.
        svg.Label(kMargin, yy + 12, e.Name + (e.Folder ? "\\" : ""), "");
        if (!e.Folder) {
            const double ws = static_cast<double>(e.FileSize) / most * barWidth;
            // Uses the same scale as the file's size, so the blue bar's length against the grey
            // one shows the saving directly.
            const double wd = static_cast<double>(e.DataSize) / most * barWidth;
            svg.Open("rect")
                .Attr("class", "size")
                .Attr("x", kMargin + nameWidth)
                .Attr("y", yy + 2)
                .Attr("width", ws)
                .Attr("height", rowHeight - 6)
                .End();
            // Drawn after the grey bar and half as high, 6 pixels against 12 and centred on it, so
            // the grey stays visible above and below where the two overlap.
            svg.Open("rect")
                .Attr("class", "data")
                .Attr("x", kMargin + nameWidth)
                .Attr("y", yy + 5)
                .Attr("width", wd)
                .Attr("height", rowHeight - 12)
                .End();
            svg.Label(kMargin + nameWidth + barWidth + 8, yy + 12, Format("%.1f%%", e.Ratio), "");
        }
        svg.CloseElement("g");
    }
    y += static_cast<double>(view.Entries.size()) * rowHeight + 10;
    return svg.Finish(kMargin * 2 + nameWidth + barWidth + 60, y + kMargin, kStyle);
}

} // namespace cps::views
