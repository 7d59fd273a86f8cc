// The SVG writers (svg_writer.h) read back with libxml2: every document parses, whatever bytes
// the input and the file name hold; the classes and data attributes a page relies on are there
// and describe the view exactly (one element per token covering the window, one leaf per
// symbol, one block per block).
#include "cps/block_coder.h"
#include "cps/block_stream.h"
#include "cps/huffman.h"
#include "cps/slide_dic.h"
#include "support/stream_util.h"
#include "support/test_data.h"
#include "views/archive_view.h"
#include "views/block_view.h"
#include "views/huffman_view.h"
#include "views/lz77_view.h"
#include "views/svg_writer.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <memory>
#include <string>
#include <vector>

namespace cps {
namespace {

using testing::Bytes;
using testing::Fill;

// Frees the whole tree, so the node pointers WithClass hands out stay valid only while the TDoc
// they came from lives. unique_ptr skips the deleter for a null document.
struct TDocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using TDoc = std::unique_ptr<xmlDoc, TDocFree>;

// Parse zeroes this before each read. It counts calls of the handler, and libxml2 may make several
// for one error, so only zero or non-zero means anything.
int gParseErrors = 0;
// The variadic signature is the one libxml2 wants. Parse registers it with a null context, so the
// count has to go to a global.
void CountError(void*, const char*, ...) {
    ++gParseErrors;
}

// Parses a document strictly (no network, no entity loading); null with a failure on any error.
TDoc Parse(const std::string& svg, const char* rootName = "svg") {
    gParseErrors = 0;
    xmlSetGenericErrorFunc(nullptr, CountError);
    // Without the recover flag libxml2 gives null for a document that is not well formed. The
    // handler is global to the library, so it is set just for this read and the default put back
    // right after.
    TDoc doc(xmlReadMemory(svg.data(), static_cast<int>(svg.size()), "view.svg", "UTF-8",
                           XML_PARSE_NONET));
    xmlSetGenericErrorFunc(nullptr, nullptr);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros need a function returning void. The
    // code therefore runs on after a failure: the root is looked at only if there is a document,
    // and callers assert the result before using it.
    EXPECT_NE(doc, nullptr) << "the SVG does not parse";
    // Catches what libxml2 reports while still returning a document, such as a namespace error.
    EXPECT_EQ(gParseErrors, 0);
    if (doc) {
        const xmlNode* root = xmlDocGetRootElement(doc.get());
        EXPECT_STREQ(reinterpret_cast<const char*>(root->name), rootName);
    }
    return doc;
}

// A missing attribute reads as "", the same as an empty one. Where the caller passes that to
// std::stoll or std::stod it throws, and gtest fails the test.
std::string Attr(xmlNode* node, const char* name) {
    // xmlGetProp returns a fresh copy that the caller owns, hence the copy into a string and the
    // xmlFree.
    xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string s = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return s;
}

// The elements whose class list holds `cls`, in document order.
std::vector<xmlNode*> WithClass(xmlDoc* doc, const std::string& cls) {
    std::vector<xmlNode*> nodes;
    xmlXPathContext* ctx = xmlXPathNewContext(doc);
    // The spaces put around both the class list and the name make it match whole words: "node" is
    // found in "node big" but not in "nodes". The name is pasted between single quotes, so it must
    // hold none itself.
    const std::string expr =
        "//*[local-name()!='' and contains(concat(' ', normalize-space(@class), ' '), ' " + cls +
        " ')]";
    xmlXPathObject* result =
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expr.c_str()), ctx);
    // The node set can be null when nothing matched. Freeing the result releases the set but not
    // the nodes, which belong to the document.
    if (result && result->nodesetval)
        for (int i = 0; i < result->nodesetval->nodeNr; ++i)
            nodes.push_back(result->nodesetval->nodeTab[i]);
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(ctx);
    return nodes;
}

// Every byte value, and text around it; a name with markup, controls and bytes that are no UTF-8.
Bytes AllBytes() {
    Bytes data = testing::FromString("<svg> & \"quotes\" ]]> --> ");
    // Rounds two and three repeat the bytes 256 back, which gives LZ77 something to match even
    // among the control bytes. With 25 bytes of markup before and 3000 of text after, the whole is
    // 3793 bytes.
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b) data.push_back(static_cast<std::uint8_t>(b));
    const Bytes text = testing::MakeData(testing::DataKind::Text, 3000, 2);
    data.insert(data.end(), text.begin(), text.end());
    return data;
}

// 0x01 and 0x1B are not allowed in XML 1.0; 0xFF never occurs in UTF-8; 0xC3 opens a two-byte
// character that "(" does not continue; ED A0 80 encodes a surrogate. There is no zero byte, as
// building from a C string would stop there.
const std::string kOddName = std::string("a<b>&\"c'\x01\x1B\x7F\xFF\xC3(\xED\xA0\x80 ]]>.bin");

views::TSvgOptions OddOptions() {
    views::TSvgOptions options;
    options.FileName = kOddName;
    return options;
}

TEST(ViewsSvg, HuffmanDocumentHasALeafPerSymbolOfEachTree) {
    // Three shapes of tree: 256 symbols, none at all, and a single one.
    const Bytes inputs[] = {AllBytes(), {}, Bytes(10, 0x00)};
    THuffman settings;
    for (const Bytes& data : inputs) {
        SCOPED_TRACE(data.size());
        const views::THuffmanView view = views::MakeHuffmanView(data.data(), data.size(), settings);
        const TDoc doc = Parse(views::HuffmanSvg(view, OddOptions()));
        ASSERT_TRUE(doc);
        // A length-limited code is drawn as two trees, the first and the limited one; otherwise
        // there is one tree, or none for empty input.
        const int trees = view.LengthLimited ? 2 : view.Symbols > 0 ? 1 : 0;
        EXPECT_EQ(WithClass(doc.get(), "leaf").size(),
                  static_cast<std::size_t>(view.Symbols * trees));
        std::size_t inner =
            view.LimitedTree.Nodes.size() - static_cast<std::size_t>(view.LimitedTree.Leaves);
        if (view.LengthLimited) inner += view.FirstTree.Nodes.size() - view.FirstTree.Leaves;
        EXPECT_EQ(WithClass(doc.get(), "node").size(), inner);
        // A tree has one edge fewer than it has nodes, so over all trees that is inner nodes plus
        // leaves minus the number of trees. One tree of 3 leaves and 2 inner nodes has 3 + 2 - 1 =
        // 4 edges; empty input gives 0.
        EXPECT_EQ(WithClass(doc.get(), "edge").size(), inner + view.Symbols * trees - trees);
    }
}

TEST(ViewsSvg, LZ77DocumentHasOneElementPerTokenOfTheWindow) {
    const Bytes data = AllBytes();
    // Windows of 1000 bytes at the start, in the middle and past the end: 3000 + 1000 exceeds the
    // 3793 bytes of input. The checks below take the bounds from the view, not from these numbers.
    for (std::int64_t from : {0, 700, 3000}) {
        SCOPED_TRACE(from);
        TSlideDic coder;
        coder.SetGiveUpRatio(0);
        Fill(coder.InStream(), data);
        views::TLZ77ViewOptions options;
        options.WindowFrom = from;
        options.WindowBytes = 1000;
        const views::TLZ77View view = views::MakeLZ77View(coder, options);
        const TDoc doc = Parse(views::LZ77Svg(view, OddOptions()));
        ASSERT_TRUE(doc);
        const std::vector<xmlNode*> literals = WithClass(doc.get(), "literal");
        const std::vector<xmlNode*> matches = WithClass(doc.get(), "match");
        EXPECT_EQ(literals.size() + matches.size(), view.Window.Tokens.size());
        // In document order the tokens cover the window's bytes once each.
        std::vector<std::pair<std::int64_t, std::int64_t>> cover;
        for (const auto* list : {&literals, &matches})
            for (xmlNode* n : *list)
                cover.emplace_back(std::stoll(Attr(n, "data-pos")),
                                   std::stoll(Attr(n, "data-len")));
        // The list holds all literals and then all matches, so it must be sorted by position
        // before the walk. A gap or an overlap then shows as a position other than the running
        // end.
        std::sort(cover.begin(), cover.end());
        std::int64_t at = view.Window.From;
        for (const auto& [pos, len] : cover) {
            EXPECT_EQ(pos, at);
            at += len;
        }
        EXPECT_EQ(at, view.Window.To);
        for (xmlNode* n : matches) {
            const long long src = std::stoll(Attr(n, "data-src"));
            const long long len = std::stoll(Attr(n, "data-len"));
            EXPECT_EQ(src, std::stoll(Attr(n, "data-pos")) - std::stoll(Attr(n, "data-dist")));
            // Its source's cells inside the window, outlined on hover: as many source bytes.
            double width = 0;
            // Adds up the widths, so a source drawn in several pieces counts in full. The type
            // check passes over text nodes between the elements.
            for (xmlNode* c = n->children; c; c = c->next)
                if (c->type == XML_ELEMENT_NODE && Attr(c, "class") == "source")
                    width += std::stod(Attr(c, "width"));
            // Only the front needs clipping: a distance of at least 1 ends the source before the
            // match ends, and so inside the window. With the window from 700, a source at 690 of
            // length 20 has 710 - 700 = 10 bytes inside, 140 wide at 14 a byte; one at 600 gives
            // -80, taken as 0.
            const long long inside = src + len - std::max<long long>(src, view.Window.From);
            EXPECT_DOUBLE_EQ(width, 14.0 * std::max(0LL, inside))
                << "match at " << Attr(n, "data-pos");
        }
        EXPECT_FALSE(WithClass(doc.get(), "profile").empty());
        EXPECT_EQ(WithClass(doc.get(), "bar").size() > 0, view.Matches > 0);
    }
}

TEST(ViewsSvg, EveryKindOfInputGivesADocumentThatParses) {
    testing::Rng rng(99);
    THuffman settings;
    for (testing::DataKind kind : testing::kAllDataKinds) {
        for (int round = 0; round < 4; ++round) {
            // The size may come out as 0. Size and seed go into the trace so a failing case can be
            // rebuilt; an added or moved draw from rng changes all the cases after it.
            const std::size_t size = rng.Below(6000);
            const std::uint64_t seed = rng.Next();
            SCOPED_TRACE(std::string(testing::DataKindName(kind)) + " " + std::to_string(size) +
                         " seed " + std::to_string(seed));
            const Bytes data = testing::MakeData(kind, size, seed);
            ASSERT_TRUE(Parse(views::HuffmanSvg(
                views::MakeHuffmanView(data.data(), data.size(), settings), OddOptions())));
            TSlideDic coder;
            coder.SetGiveUpRatio(round % 2 == 0 ? 0 : 95);
            Fill(coder.InStream(), data);
            views::TLZ77ViewOptions options;
            // Empty input has no position to draw, so its window starts at 0. The window is at
            // least one byte long and may run past the end of the data.
            options.WindowFrom = size > 0 ? rng.Below(static_cast<std::uint32_t>(size)) : 0;
            options.WindowBytes = 1 + rng.Below(700);
            const views::TLZ77View view = views::MakeLZ77View(coder, options);
            const TDoc doc = Parse(views::LZ77Svg(view, OddOptions()));
            ASSERT_TRUE(doc);
            EXPECT_EQ(WithClass(doc.get(), "literal").size() + WithClass(doc.get(), "match").size(),
                      view.Window.Tokens.size());
        }
    }
}

TEST(ViewsSvg, BlockAndArchiveDocuments) {
    const Bytes data = AllBytes();
    TCompress coder;
    // Small enough to cut the 3793 bytes into several blocks, so the loop below also checks their
    // order and offsets.
    coder.SetBlockSize(1024);
    TMemoryStream in;
    Fill(in, data);
    TStreamSource source(in);
    const views::TBlockView view =
        views::MakeBlockView(coder, source, static_cast<std::int64_t>(data.size()), {});
    const TDoc doc = Parse(views::BlockSvg(view, OddOptions()));
    ASSERT_TRUE(doc);
    const std::vector<xmlNode*> blocks = WithClass(doc.get(), "block");
    // Must stop here on a mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ(blocks.size(), view.Blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(std::stoll(Attr(blocks[i], "data-pos")), view.Blocks[i].Offset);
        EXPECT_EQ(std::stoll(Attr(blocks[i], "data-len")), view.Blocks[i].Size);
        EXPECT_EQ(Attr(blocks[i], "data-form"),
                  views::BlockFormName(view.Blocks[i].Candidates.Kept));
    }

    // Filled in by hand, so no archive is needed: one entry with the odd name, and one with a
    // valid non-ASCII name, the opposite flags and all figures zero.
    views::TArchiveView archive;
    archive.Entries.push_back({kOddName, false, true, 100, 40, 40.0});
    archive.Entries.push_back({"フォルダ", true, false, 0, 0, 0});
    const TDoc adoc = Parse(views::ArchiveSvg(archive, OddOptions()));
    ASSERT_TRUE(adoc);
    EXPECT_EQ(WithClass(adoc.get(), "entry").size(), 2u);
}

TEST(ViewsSvg, XmlTextEscapesMarkupAndReplacesWhatXmlCannotHold) {
    EXPECT_EQ(views::XmlText("a<b>&\"'"), "a&lt;b&gt;&amp;&quot;&apos;");
    EXPECT_EQ(views::XmlText("テスト"), "テスト");
    EXPECT_EQ(views::XmlText(std::string("\x01", 1)), "\xEF\xBF\xBD");
    // The explicit length keeps the zero byte, which a plain C string would lose.
    EXPECT_EQ(views::XmlText(std::string("\0", 1)), "\xEF\xBF\xBD");
    EXPECT_EQ(views::XmlText("\xFF"), "\xEF\xBF\xBD");
    // Malformed UTF-8 gives one U+FFFD for each byte, so three here and two for C0 AF. U+FFFE
    // below is well-formed UTF-8 that XML forbids, and gives one for the whole character.
    EXPECT_EQ(views::XmlText("\xED\xA0\x80"),
              "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");                 // a surrogate
    EXPECT_EQ(views::XmlText("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD"); // overlong
    EXPECT_EQ(views::XmlText("\xEF\xBF\xBE"), "\xEF\xBF\xBD");         // U+FFFE
    EXPECT_EQ(views::XmlText("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
    // Written as references because a parser turns a raw tab or newline in an attribute value into
    // a space.
    EXPECT_EQ(views::XmlText("a\tb\n"), "a&#9;b&#10;");
    // Any byte string at all, as an attribute and as text, parses.
    testing::Rng rng(7);
    for (int round = 0; round < 200; ++round) {
        std::string s;
        for (int i = 0, n = static_cast<int>(rng.Below(40)); i < n; ++i)
            s += static_cast<char>(rng.Below(256));
        const std::string doc = "<r a=\"" + views::XmlText(s) + "\">" + views::XmlText(s) + "</r>";
        // Parse has already recorded what went wrong; the assert stops at the first bad string and
        // prints its bytes in hex.
        ASSERT_TRUE(Parse(doc, "r")) << testing::ToHex(Bytes(s.begin(), s.end()));
    }
}

} // namespace
} // namespace cps
