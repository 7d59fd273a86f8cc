// THuffman: the worked examples of the stream format byte for byte, round trips over the
// generated data kinds, length limiting, the odd-but-accepted headers, damaged streams, and
// the size limits of the 30-bit DataBytes field.
#include "compress/test_seams.h"
#include "cps/errors.h"
#include "cps/huffman.h"
#include "reference/huffman_reference.h"
#include "support/sanitizers.h"
#include "support/stream_util.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numeric>

namespace cps {
namespace {

using testing::Bytes;
using testing::Contents;
using testing::DataKind;
using testing::DecodeBytes;
using testing::EncodeBytes;
using testing::Fill;
using testing::FromHex;
using testing::FromString;
using testing::MakeData;
using testing::ToHex;

// Message of the Exception that `f` raises, or "" when it raises none.
template <class F> std::string MessageOf(F f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

Bytes AllByteValues() {
    Bytes b(256);
    std::iota(b.begin(), b.end(), 0);
    return b;
}

struct WorkedExample {
    const char* Name;
    Bytes Input;
    bool AllowStore;
    std::string Expected; // hex
};

TEST(HuffmanTest, WorkedExamplesByteForByte) {
    const Bytes abracadabra = FromString("ABRACADABRA");
    const WorkedExample examples[] = {
        {"empty, store on", {}, true, "00 00 00 00"},
        {"empty, store off", {}, false, "00 00 00 00"},
        {"one byte, store on", {0x41}, true, "04 00 00 00 41"},
        {"one byte, store off", {0x41}, false, "01 00 00 00 09 01 41 01 00 00"},
        {"four equal bytes, store off", FromHex("41 41 41 41"), false,
         "01 00 00 00 0C 01 41 01 00 00"},
        {"four equal bytes, store on", FromHex("41 41 41 41"), true, "10 00 00 00 41 41 41 41"},
        {"two symbols, store off", FromHex("41 42"), false,
         "01 00 00 00 12 02 41 42 02 00 00 00 02"},
        {"ABRACADABRA, store off", abracadabra, false,
         "09 00 00 00 1F 05 41 42 52 43 44 01 01 00 00 00 00 52 73 29"},
        {"ABRACADABRA, store on", abracadabra, true,
         "2C 00 00 00 41 42 52 41 43 41 44 41 42 52 41"},
    };
    for (const WorkedExample& example : examples) {
        SCOPED_TRACE(example.Name);
        THuffman h;
        h.SetAllowStore(example.AllowStore);
        const Bytes encoded = EncodeBytes(h, example.Input);
        EXPECT_EQ(ToHex(encoded), example.Expected);
        EXPECT_EQ(DecodeBytes(h, encoded), example.Input);
    }
}

TEST(HuffmanTest, AllByteValuesOnceGiveEightBitCodes) {
    THuffman h;
    h.SetAllowStore(false);
    const Bytes input = AllByteValues();
    const Bytes encoded = EncodeBytes(h, input);
    ASSERT_EQ(encoded.size(), 536u);
    EXPECT_EQ(ToHex(Bytes(encoded.begin(), encoded.begin() + 6)), "01 04 00 00 48 00");
    ASSERT_EQ(h.NodeCount(), 256);
    for (const THuffmanNode& leaf : h.Nodes()) EXPECT_EQ(leaf.BitLength, 8);
    EXPECT_EQ(DecodeBytes(h, encoded), input);

    THuffman stored;
    EXPECT_EQ(EncodeBytes(stored, input).size(), 260u);
    EXPECT_EQ(stored.OutStream().Memory()[0], 0x00);
    EXPECT_EQ(stored.OutStream().Memory()[1], 0x04);
}

// Sanitizer builds run the same sweeps with fewer seeds.
constexpr int kSweep = 4 / testing::kSanitizerScale;

// Bytes whose value v turns up with probability about 2^-(v+1) (and a few of the others):
// a first tree far deeper than 16, so the length limit has work to do.
Bytes SkewedData(std::size_t size, std::uint64_t seed) {
    testing::Rng rng(seed);
    Bytes out(size);
    for (std::uint8_t& b : out) {
        std::uint64_t r = rng.Next();
        int v = 0;
        while ((r & 1) && v < 40) r >>= 1, ++v;
        b = static_cast<std::uint8_t>(v < 40 ? v : 40 + rng.Below(200));
    }
    return out;
}

// The generated inputs of the sweeps: every data kind at a few sizes, and skewed data.
std::vector<std::pair<std::string, Bytes>> SweepInputs() {
    std::vector<std::pair<std::string, Bytes>> inputs;
    const std::size_t sizes[] = {1, 2, 3, 17, 300, 5000, 70000};
    for (int seed = 1; seed <= kSweep; ++seed) {
        for (DataKind kind : testing::kAllDataKinds)
            for (std::size_t size : sizes)
                inputs.emplace_back(std::string(testing::DataKindName(kind)) + " " +
                                        std::to_string(size) + " seed " + std::to_string(seed),
                                    MakeData(kind, size, static_cast<std::uint64_t>(seed)));
        for (std::size_t size : {std::size_t{40}, std::size_t{3000}, std::size_t{200000}})
            inputs.emplace_back("skewed " + std::to_string(size) + " seed " + std::to_string(seed),
                                SkewedData(size, static_cast<std::uint64_t>(seed)));
    }
    return inputs;
}

TEST(HuffmanTest, RoundTripsWithEverySetting) {
    for (const auto& [name, input] : SweepInputs()) {
        SCOPED_TRACE(name);
        for (bool allowStore : {true, false})
            for (bool listings : {true, false}) {
                THuffman h;
                h.SetAllowStore(allowStore);
                h.SetMakeNodeList(listings);
                const Bytes encoded = EncodeBytes(h, input);
                if (allowStore) {
                    EXPECT_LE(encoded.size(), input.size() + 4);
                }
                THuffman d;
                ASSERT_EQ(DecodeBytes(d, encoded), input);
            }
    }
}

// The leaves after Encode: in code order, lengths 1..16 never decreasing, a complete prefix
// code; and the stream the fast writer makes is the one the literal writer makes.
TEST(HuffmanTest, EncoderMatchesTheLiteralWriter) {
    for (const auto& [name, input] : SweepInputs()) {
        SCOPED_TRACE(name);
        THuffman h;
        h.SetAllowStore(false);
        const Bytes encoded = EncodeBytes(h, input);
        std::int64_t kraft = 0;
        for (std::int32_t i = 0; i < h.NodeCount(); ++i) {
            const THuffmanNode& leaf = h.Nodes()[static_cast<std::size_t>(i)];
            ASSERT_GE(leaf.BitLength, 1);
            ASSERT_LE(leaf.BitLength, 16);
            if (i > 0) {
                ASSERT_GE(leaf.BitLength, h.Nodes()[static_cast<std::size_t>(i - 1)].BitLength);
            }
            kraft += std::int64_t{1} << (16 - leaf.BitLength);
        }
        if (h.NodeCount() > 1) {
            EXPECT_EQ(kraft, 65536);
        }
        TBitStream in, out;
        Fill(in, input);
        out.SetLowBitFirst(true);
        reference::HuffmanWriteCoded(h.Nodes(), in, out);
        ASSERT_EQ(ToHex(encoded), ToHex(Contents(out)));
    }
}

TEST(HuffmanTest, FibonacciFrequenciesAreLimitedTo16Bits) {
    std::vector<std::size_t> counts{1, 1};
    while (counts.size() < 25)
        counts.push_back(counts[counts.size() - 1] + counts[counts.size() - 2]);
    Bytes input;
    for (std::size_t v = 0; v < counts.size(); ++v)
        input.insert(input.end(), counts[v], static_cast<std::uint8_t>(v));
    testing::Rng rng(7);
    for (std::size_t i = input.size() - 1; i > 0; --i)
        std::swap(input[i], input[rng.Below(static_cast<std::uint32_t>(i + 1))]);

    for (bool listings : {false, true}) {
        THuffman h;
        h.SetAllowStore(false);
        h.SetMakeNodeList(listings);
        const Bytes encoded = EncodeBytes(h, input);
        std::vector<std::int32_t> lengths;
        for (std::int32_t i = 0; i < h.NodeCount(); ++i)
            lengths.push_back(h.Nodes()[static_cast<std::size_t>(i)].BitLength);
        std::vector<std::int32_t> expected{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14};
        expected.insert(expected.end(), 12, 16);
        EXPECT_EQ(lengths, expected);
        if (listings) {
            EXPECT_NE(h.InitialNodeList().find("  :  24  :  "), std::string::npos);
        }
        EXPECT_EQ(DecodeBytes(h, encoded), input);
    }
}

TEST(HuffmanTest, StoredFallbackComparesWithTheInputSize) {
    // Coded sizes for n distinct bytes, each once: 6 + n + 2W + n (8-bit codes for n = 256 ...).
    // Search short inputs for coded outputs equal to, and 1..3 bytes above, the input size.
    bool sawEqual = false, sawSlightlyLarger = false;
    for (std::uint64_t seed = 1; seed < 400 && !(sawEqual && sawSlightlyLarger); ++seed) {
        const Bytes input = MakeData(DataKind::FewSymbols, 8 + seed % 40, seed);
        THuffman coded;
        coded.SetAllowStore(false);
        const std::size_t codedSize = EncodeBytes(coded, input).size();
        THuffman h;
        const Bytes encoded = EncodeBytes(h, input);
        if (codedSize <= input.size()) {
            EXPECT_EQ(encoded.size(), codedSize);
            EXPECT_EQ(encoded[0] & 3, 1);
            sawEqual |= codedSize == input.size();
        } else {
            EXPECT_EQ(encoded.size(), input.size() + 4);
            EXPECT_EQ(encoded[0] & 3, 0);
            sawSlightlyLarger |= codedSize <= input.size() + 3;
        }
    }
    EXPECT_TRUE(sawEqual);
    EXPECT_TRUE(sawSlightlyLarger);
}

// Valid coded streams of ABRACADABRA, altered; the decoder's message for each.
TEST(HuffmanTest, DamagedStreamsGetTheirDataError) {
    const Bytes good = FromHex("09 00 00 00 1F 05 41 42 52 43 44 01 01 00 00 00 00 52 73 29");
    struct Damage {
        const char* Name;
        std::function<void(Bytes&)> Apply;
        const char* Message;
    };
    const Damage damages[] = {
        {"one byte appended", [](Bytes& b) { b.push_back(0); }, kNotHuffmanData},
        {"one byte cut off", [](Bytes& b) { b.pop_back(); }, kNotHuffmanData},
        {"only the header field", [](Bytes& b) { b.resize(4); }, kNotHuffmanData},
        {"three bytes", [](Bytes& b) { b.resize(3); }, kNotHuffmanData},
        {"empty", [](Bytes& b) { b.clear(); }, kNotHuffmanData},
        {"DataBytes + 1", [](Bytes& b) { b[0] += 4; }, kNotHuffmanData},
        {"ExtraBits 0", [](Bytes& b) { b[4] &= 0xF8; }, kNotHuffmanData},
        {"W 2", [](Bytes& b) { b[4] = (b[4] & 7) | (2 << 3); }, kNotHuffmanData},
        {"SymbolCount 4", [](Bytes& b) { b[5] = 4; }, kNotHuffmanData},
        {"stored mode", [](Bytes& b) { b[0] &= 0xFC; }, kNotHuffmanData},
        // Counts 1, 0, 3 leave the codes 11x and others unassigned: the last code 111 (D) has
        // no leaf any more.
        // Bytes 11..16 hold the 3-bit counts 1, 0, 4: with 3 codes of 3 bits the last leaf (D,
        // code 111) gets no length, and decoding stops where the first D stands.
        {"count of 3-bit codes lowered",
         [](Bytes& b) {
             b[11] = 0xC1;
             b[12] = 0x00;
         },
         kCanNotDecode},
        {"no counts at all", [](Bytes& b) { std::fill(b.begin() + 11, b.begin() + 17, 0); },
         kCanNotDecode},
        {"code data all ones", [](Bytes& b) { std::fill(b.begin() + 17, b.end(), 0xFF); }, nullptr},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.Name);
        Bytes stream = good;
        damage.Apply(stream);
        THuffman h;
        const std::string message = MessageOf([&] { DecodeBytes(h, stream); });
        // Where the exact outcome depends on the bits, the literal decoder decides.
        std::string expected = damage.Message ? damage.Message : "";
        if (!damage.Message) {
            TBitStream in, out;
            in.SetLowBitFirst(true);
            out.SetLowBitFirst(true);
            Fill(in, stream);
            expected = MessageOf([&] { reference::HuffmanDecode(in, out); });
        }
        EXPECT_EQ(message, expected);
    }
}

TEST(HuffmanTest, ModesTwoAndThreeAreReadAsCoded) {
    const Bytes good = FromHex("09 00 00 00 1F 05 41 42 52 43 44 01 01 00 00 00 00 52 73 29");
    for (std::uint8_t mode : {2, 3}) {
        Bytes stream = good;
        stream[0] = static_cast<std::uint8_t>((stream[0] & 0xFC) | mode);
        THuffman h;
        EXPECT_EQ(DecodeBytes(h, stream), FromString("ABRACADABRA")) << int{mode};
    }
}

// A hand-made coded stream: symbols, counts of width w, code data bytes, ExtraBits; the header
// field is made to satisfy the length equation.
Bytes CodedStream(const Bytes& symbols, const std::vector<std::uint32_t>& counts, int w,
                  const Bytes& data, int extraBits) {
    TBitStream s;
    s.SetLowBitFirst(true);
    const std::uint32_t dataBytes =
        static_cast<std::uint32_t>(data.size()) - (extraBits != 0 ? 1 : 0);
    s.WriteValue(dataBytes * 4 + 1, 32);
    s.WriteValue(static_cast<std::uint32_t>(extraBits), 3);
    s.WriteValue(static_cast<std::uint32_t>(w), 5);
    s.WriteValue(static_cast<std::uint32_t>(symbols.size() & 0xFF), 8);
    for (std::uint8_t b : symbols) s.WriteValue(b, 8);
    for (int l = 1; l <= 16; ++l)
        s.WriteValue(
            l - 1 < static_cast<int>(counts.size()) ? counts[static_cast<std::size_t>(l - 1)] : 0,
            w);
    for (std::uint8_t b : data) s.WriteValue(b, 8);
    return Contents(s);
}

TEST(HuffmanTest, IncompleteCodeFailsWhereAnUnassignedSequenceTurnsUp) {
    // One 1-bit code (0 -> 'A') and nothing else: every 1 bit is unassigned.
    const Bytes stream = CodedStream({0x41}, {1}, 1, {0x00, 0x10}, 0);
    THuffman h;
    Fill(h.InStream(), stream);
    EXPECT_EQ(MessageOf([&] { h.Decode(); }), kCanNotDecode);
    // Bits 0..11 are 0: twelve 'A's came out before the failure, and they stay.
    EXPECT_EQ(Contents(h.OutStream()), Bytes(12, 0x41));
}

TEST(HuffmanTest, OddHeadersAreTakenAsTheyCome) {
    struct Case {
        const char* Name;
        Bytes Symbols;
        std::vector<std::uint32_t> Counts;
        Bytes Data;
        int ExtraBits;
        const char* Expected; // hex of the output, or the error message
    };
    const Case cases[] = {
        // 'A' and 'A' again share 1-bit codes 0 and 1: both decode as 'A'.
        {"repeated symbol", {0x41, 0x41}, {2}, {0x0A}, 4, "41 41 41 41"},
        // Three 1-bit codes: 0, 1 and a third that wraps to 0 again (colliding): first wins.
        {"colliding codes", {0x41, 0x42, 0x43}, {3}, {0x06}, 3, "41 42 42"},
        // Counts for five leaves but only two listed: the rest of the counts is ignored.
        // B is 01 (sent 1 then 0); the last window, the single bit 1, still matches B.
        {"counts beyond the symbols", {0x41, 0x42}, {1, 4}, {0x0A}, 4, "41 42 42"},
        // Counts for one leaf of two: the second keeps no length and never matches.
        {"counts short of the symbols", {0x41, 0x42}, {1}, {0x02}, 2, kCanNotDecode},
        // The last window is short: bits beyond TotalBits read as 0 even when the stream's
        // spare bits are not. Codes A = 00, B = sent 0 then 1; one data bit 0, spare bits 1.
        {"spare bits ignored", {0x41, 0x42}, {0, 2}, {0xFE}, 1, "41"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Bytes stream = CodedStream(c.Symbols, c.Counts, 3, c.Data, c.ExtraBits);
        THuffman h;
        std::string got;
        const std::string message = MessageOf([&] { got = ToHex(DecodeBytes(h, stream)); });
        EXPECT_EQ(message.empty() ? got : message, c.Expected);
        TBitStream in, out;
        in.SetLowBitFirst(true);
        out.SetLowBitFirst(true);
        Fill(in, stream);
        std::string refGot;
        const std::string refMessage = MessageOf([&] {
            reference::HuffmanDecode(in, out);
            refGot = ToHex(Contents(out));
        });
        EXPECT_EQ(refMessage.empty() ? refGot : refMessage, c.Expected);
    }
}

// The decoder against the literal one: same bytes, same error, same partial output.
void ExpectDecodersAgree(const Bytes& stream) {
    THuffman h;
    Fill(h.InStream(), stream);
    const std::string message = MessageOf([&] { h.Decode(); });
    TBitStream in, out;
    in.SetLowBitFirst(true);
    out.SetLowBitFirst(true);
    Fill(in, stream);
    const std::string refMessage = MessageOf([&] { reference::HuffmanDecode(in, out); });
    ASSERT_EQ(message, refMessage);
    ASSERT_EQ(h.OutStream().Size(), out.Size());
    ASSERT_TRUE(Contents(h.OutStream()) == Contents(out));
    ASSERT_EQ(Contents(h.InStream()), stream); // the input is never changed
}

TEST(HuffmanTest, DecoderMatchesTheLiteralDecoderOnDamagedStreams) {
    testing::Rng rng(2024);
    for (const auto& [name, input] : SweepInputs()) {
        if (input.size() > 6000) continue; // the literal decoder is slow
        SCOPED_TRACE(name);
        THuffman h;
        h.SetAllowStore(false);
        const Bytes good = EncodeBytes(h, input);
        ExpectDecodersAgree(good);
        for (int trial = 0; trial < 8; ++trial) {
            Bytes bad = good;
            switch (trial % 4) {
            case 0: // a flipped bit anywhere
                bad[rng.Below(static_cast<std::uint32_t>(bad.size()))] ^=
                    static_cast<std::uint8_t>(1u << rng.Below(8));
                break;
            case 1: // a random byte in the code table or the data
                bad[4 + rng.Below(static_cast<std::uint32_t>(bad.size() - 4))] =
                    static_cast<std::uint8_t>(rng.Next());
                break;
            case 2: // cut or extended
                if (rng.Below(2))
                    bad.resize(rng.Below(static_cast<std::uint32_t>(bad.size())));
                else
                    bad.resize(bad.size() + 1 + rng.Below(9),
                               static_cast<std::uint8_t>(rng.Next()));
                break;
            case 3: { // counts replaced by random ones of the same width
                const std::size_t symbols = good[5] == 0 ? 256 : good[5];
                const std::size_t first = 6 + symbols, end = first + 2 * (good[4] >> 3);
                for (std::size_t at = first; at < end; ++at)
                    bad[at] = static_cast<std::uint8_t>(rng.Next());
                break;
            }
            }
            ExpectDecodersAgree(bad);
        }
    }
}

TEST(HuffmanTest, DecoderMatchesTheLiteralDecoderOnRandomHeaders) {
    testing::Rng rng(99);
    const int streams = 400 * kSweep;
    for (int i = 0; i < streams; ++i) {
        SCOPED_TRACE(i);
        const int symbols = 1 + static_cast<int>(rng.Below(rng.Below(2) ? 8 : 256));
        const int w = static_cast<int>(rng.Below(rng.Below(8) == 0 ? 32 : 5));
        Bytes list(static_cast<std::size_t>(symbols));
        for (std::uint8_t& b : list)
            b = static_cast<std::uint8_t>(rng.Below(rng.Below(2) ? 4 : 256));
        std::vector<std::uint32_t> counts(16);
        for (std::uint32_t& c : counts) {
            const std::uint32_t limit = w >= 32 ? 0xFFFFFFFFu : (1u << w) - 1;
            c = rng.Below(3) == 0 ? 0
                                  : static_cast<std::uint32_t>(rng.Next()) & limit &
                                        (rng.Below(2) ? 3u : 0xFFFFFFFFu);
        }
        // Now and then only long codes, which then collide among themselves.
        if (rng.Below(4) == 0) std::fill_n(counts.begin(), 8 + rng.Below(8), 0u);
        Bytes data(rng.Below(40));
        for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(rng.Below(2) ? rng.Next() : 0);
        const int extra = data.empty() ? 0 : static_cast<int>(rng.Below(8));
        ExpectDecodersAgree(CodedStream(list, counts, w, data, extra));
    }
}

// Counts of real codes (long ones included), nudged at one length: codes that collide or
// leave gaps among the long codes as well as the short ones.
TEST(HuffmanTest, DecoderMatchesTheLiteralDecoderOnNudgedCounts) {
    testing::Rng rng(7);
    const int streams = 300 * kSweep;
    for (int i = 0; i < streams; ++i) {
        SCOPED_TRACE(i);
        THuffman h;
        h.SetAllowStore(false);
        EncodeBytes(h, SkewedData(300 + rng.Below(3000), rng.Next()));
        std::vector<std::uint32_t> counts(16);
        for (std::int32_t k = 0; k < h.NodeCount(); ++k)
            ++counts[static_cast<std::size_t>(h.Nodes()[static_cast<std::size_t>(k)].BitLength -
                                              1)];
        const std::size_t at = rng.Below(2) ? 15 - rng.Below(6) : rng.Below(16);
        counts[at] = static_cast<std::uint32_t>(
            std::max<std::int64_t>(0, std::int64_t{counts[at]} + rng.Below(6) - 2));
        std::uint32_t total = 0, largest = 0;
        for (std::uint32_t c : counts) total += c, largest = std::max(largest, c);
        const std::uint32_t symbols = std::clamp<std::uint32_t>(total + rng.Below(3), 1, 256);
        Bytes list(symbols);
        for (std::uint8_t& b : list) b = static_cast<std::uint8_t>(rng.Next());
        Bytes data(40 + rng.Below(200));
        for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(rng.Next() | rng.Next());
        ExpectDecodersAgree(
            CodedStream(list, counts, BitCount(largest), data, static_cast<int>(rng.Below(8))));
    }
}

// Streams long enough for the decoder's interleaved lanes (segments of the code bits decoded
// at once, each from a guessed start, kept only from where it falls into step with the exact
// decoding). Codes of one length never fall into step at a misaligned start; a code missing
// only its last 16-bit pattern fails somewhere deep in the stream, in whichever segment; a
// flipped bit in a real stream changes everything after it.
TEST(HuffmanTest, LongStreamsMatchTheLiteralDecoder) {
    struct Code {
        const char* Name;
        std::vector<std::uint32_t> Counts;
    };
    // One code of each length 1..L-1 and two of length L: complete codes whose longest
    // length decides the lookup width, hence the loop (codes per refill, with or without
    // escapes for the longer codes).
    auto upTo = [](std::size_t longest) {
        std::vector<std::uint32_t> counts(longest, 1);
        counts.back() = 2;
        return counts;
    };
    std::vector<std::uint32_t> allButOne16(16, 1); // 1..15 one code each, 16: one of two
    const Code codes[] = {
        {"one-bit codes", {2}},
        {"two-bit codes", {0, 4}},
        {"three-bit codes", {0, 0, 8}},
        {"eight-bit codes", {0, 0, 0, 0, 0, 0, 0, 256}},
        {"codes of up to 10 bits", upTo(10)},
        {"codes of up to 11 bits", upTo(11)},
        {"codes of up to 12 bits", upTo(12)},
        {"codes of up to 13 bits", upTo(13)},
        {"codes of up to 16 bits", upTo(16)},
        {"one code of each length, the last 16-bit one missing", allButOne16},
    };
    testing::Rng rng(13);
    for (bool plain : {false, true}) {
        // The loops for any processor as well as those for BMI1/BMI2 where this one has them.
        ForcePlainHuffmanLanes(plain);
        for (const Code& code : codes) {
            std::uint32_t symbols = 0, largest = 0;
            for (std::uint32_t c : code.Counts) symbols += c, largest = std::max(largest, c);
            Bytes list(symbols);
            for (std::uint8_t& b : list) b = static_cast<std::uint8_t>(rng.Next());
            for (int trial = 0; trial < kSweep; ++trial) {
                SCOPED_TRACE(std::string(code.Name) + " trial " + std::to_string(trial) +
                             (plain ? " plain" : ""));
                // Now and then over 64 KiB of code bits, where the widest lookups are used.
                Bytes data(rng.Below(4) == 0 ? 70000 : 30000 + rng.Below(20000));
                for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(rng.Next());
                ExpectDecodersAgree(CodedStream(list, code.Counts, BitCount(largest), data,
                                                static_cast<int>(rng.Below(8))));
            }
        }
        const Bytes text = MakeData(DataKind::Text, 60000, 5);
        THuffman h;
        h.SetAllowStore(false);
        const Bytes good = EncodeBytes(h, text);
        ExpectDecodersAgree(good);
        for (int trial = 0; trial < 4 * kSweep; ++trial) {
            SCOPED_TRACE("flipped bit " + std::to_string(trial) + (plain ? " plain" : ""));
            Bytes bad = good;
            bad[good.size() / 8 + rng.Below(static_cast<std::uint32_t>(good.size() * 7 / 8))] ^=
                static_cast<std::uint8_t>(1u << rng.Below(8));
            ExpectDecodersAgree(bad);
        }
    }
    ForcePlainHuffmanLanes(false);
}

// A run of 1-bit codes with one unassigned 3-bit sequence at bit x: the decoder must stop
// exactly there with x bytes out, wherever x falls among the lanes' segments and joins.
TEST(HuffmanTest, FailsAtTheExactBitWhereverItLies) {
    // A = 0, B = 10, C = 110; 111 has no leaf.
    const std::size_t bits = 100000;
    const std::size_t stride = kSweep == 1 ? 97 : 37;
    for (std::size_t x = 0; x + 3 < bits; x += stride) {
        Bytes data(bits / 8, 0);
        for (std::size_t b = x; b < x + 3; ++b)
            data[b / 8] |= static_cast<std::uint8_t>(1u << (b % 8));
        THuffman h;
        Fill(h.InStream(), CodedStream({0x41, 0x42, 0x43}, {1, 1, 1}, 1, data, 0));
        ASSERT_EQ(MessageOf([&] { h.Decode(); }), kCanNotDecode) << x;
        ASSERT_EQ(Contents(h.OutStream()), Bytes(x, 0x41)) << x;
    }
}

// The limit of the 30-bit DataBytes field, lowered through the subclass seam so that it can
// be reached with a few bytes.
class SmallLimitHuffman : public THuffman {
public:
    explicit SmallLimitHuffman(std::int64_t limit, bool longCodes = false) : longCodes_(longCodes) {
        MaxDataBytes_ = limit;
    }
    // With longCodes every code is made 16 bits long (the canonical codes 0, 1, 2 ...), so
    // the coded data outgrows the input.
    std::int32_t AssignCodes() override {
        const std::int32_t n = THuffman::AssignCodes();
        if (longCodes_)
            for (std::int32_t i = 0; i < n; ++i) {
                Nodes_[static_cast<std::size_t>(i)].BitLength = 16;
                Nodes_[static_cast<std::size_t>(i)].BitPattern =
                    SuffixPattern(static_cast<std::uint32_t>(i), 16);
            }
        return n;
    }

private:
    bool longCodes_;
};

TEST(HuffmanTest, InputsBeyondTheDataBytesFieldAreRefused) {
    for (bool allowStore : {true, false}) {
        SmallLimitHuffman h(100);
        h.SetAllowStore(allowStore);
        Fill(h.InStream(), Bytes(101, 0x41));
        EXPECT_EQ(MessageOf([&] { h.Encode(); }), kInputTooLarge);
        EXPECT_EQ(MessageOf([&] { h.EncodeStored(); }), kInputTooLarge);
        EXPECT_EQ(h.OutStream().Size(), 0);
        Fill(h.InStream(), Bytes(100, 0x41));
        EXPECT_EQ(MessageOf([&] { h.Encode(); }), "");
    }
}

TEST(HuffmanTest, CodedDataBeyondTheFieldIsStoredOrRefused) {
    const Bytes input = FromHex("41 42 43 44 45 46 47 48 49 4A"); // 10 bytes, 20 bytes coded
    SmallLimitHuffman store(15, true);
    EXPECT_EQ(ToHex(EncodeBytes(store, input)),
              ToHex(FromHex("28 00 00 00 41 42 43 44 45 46 47 48 49 4A")));
    SmallLimitHuffman refuse(15, true);
    refuse.SetAllowStore(false);
    Fill(refuse.InStream(), input);
    EXPECT_EQ(MessageOf([&] { refuse.Encode(); }), kInputTooLarge);
    EXPECT_EQ(refuse.OutStream().Size(), 0);
    SmallLimitHuffman fits(20, true);
    fits.SetAllowStore(false);
    const Bytes coded = EncodeBytes(fits, input);
    EXPECT_EQ(coded[0], 20 * 4 + 1);
    THuffman d;
    EXPECT_EQ(DecodeBytes(d, coded), input);
}

TEST(HuffmanTest, DecodedSizeStaysWithinTheField) {
    // 'A' has the code 0: each zero bit decodes to one byte, 8 per data byte.
    const Bytes stream = CodedStream({0x41, 0x42}, {2}, 2, Bytes(2, 0), 0);
    SmallLimitHuffman tight(15);
    Fill(tight.InStream(), stream);
    EXPECT_EQ(MessageOf([&] { tight.Decode(); }), kCanNotDecode);
    SmallLimitHuffman enough(16);
    EXPECT_EQ(DecodeBytes(enough, stream), Bytes(16, 0x41));
}

TEST(HuffmanTest, StoredStreamsDecode) {
    THuffman h;
    EXPECT_EQ(DecodeBytes(h, FromHex("00 00 00 00")), Bytes{});
    EXPECT_EQ(DecodeBytes(h, FromHex("08 00 00 00 01 02")), FromHex("01 02"));
    for (const char* bad : {"08 00 00 00 01", "08 00 00 00 01 02 03", "00 00 00", "04 00 00 00"}) {
        Fill(h.InStream(), FromHex(bad));
        EXPECT_EQ(MessageOf([&] { h.Decode(); }), kNotHuffmanData) << bad;
        Fill(h.InStream(), FromHex(bad));
        EXPECT_EQ(MessageOf([&] { h.DecodeStored(); }), kNotHuffmanData) << bad;
    }
}

TEST(HuffmanTest, EncodeAndDecodeReadTheWholeInputWhateverItsPosition) {
    THuffman h;
    const Bytes input = FromString("ABRACADABRA");
    Fill(h.InStream(), input);
    h.InStream().Seek(5, 3);
    h.Encode();
    const Bytes encoded = Contents(h.OutStream());
    EXPECT_EQ(Contents(h.InStream()), input);
    Fill(h.InStream(), encoded);
    h.InStream().Seek(7, 0);
    h.Decode();
    EXPECT_EQ(Contents(h.OutStream()), input);
}

TEST(HuffmanTest, BuildCodesReadsACountTable) {
    struct Case {
        const char* Name;
        std::vector<std::int32_t> Counts;
        Bytes Leaves; // Data in code order
    };
    const Case cases[] = {
        {"ABRACADABRA's counts", {0, 0, 5, 2, 1, 1}, {2, 3, 4, 5}},
        {"zeros make no leaf", {0, 7, 0, 0}, {1}},
        {"a negative count leaves nothing", {3, 4, -1, 5}, {}},
        {"empty table", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        THuffman h;
        Bytes table(c.Counts.size() * 4);
        if (!table.empty()) std::memcpy(table.data(), c.Counts.data(), table.size());
        Fill(h.InStream(), table);
        h.OutStream().WriteValue(1, 8);
        EXPECT_EQ(h.BuildCodes(), static_cast<std::int32_t>(c.Leaves.size()));
        EXPECT_EQ(h.NodeCount(), static_cast<std::int32_t>(c.Leaves.size()));
        Bytes leaves;
        for (std::int32_t i = 0; i < h.NodeCount(); ++i)
            leaves.push_back(h.Nodes()[static_cast<std::size_t>(i)].Data);
        EXPECT_EQ(leaves, c.Leaves);
        EXPECT_EQ(h.OutStream().Size(), 0);
    }
    // A partial last entry counts with its missing high bytes as 0.
    THuffman h;
    Fill(h.InStream(), FromHex("00 00 00 00 09"));
    EXPECT_EQ(h.BuildCodes(), 1);
    EXPECT_EQ(h.Nodes()[0].Data, 1);
    EXPECT_EQ(h.Nodes()[0].Frequency, 9);
}

TEST(HuffmanTest, SwapStreamsAndClear) {
    THuffman h;
    Fill(h.InStream(), FromHex("01 02 03"));
    h.InStream().Seek(2, 5);
    h.SwapStreams();
    EXPECT_EQ(h.InStream().Size(), 0);
    EXPECT_EQ(ToHex(Contents(h.OutStream())), "01 02 03");
    EXPECT_EQ(h.OutStream().Position(), 0);
    EXPECT_EQ(h.OutStream().BitPosition(), 0);
    h.SwapStreams();
    EXPECT_EQ(ToHex(Contents(h.InStream())), "01 02 03");
    EXPECT_TRUE(h.InStream().LowBitFirst());

    h.SetAllowStore(false);
    h.SetMakeNodeList(true);
    h.Encode();
    ASSERT_GT(h.NodeCount(), 0);
    h.Clear();
    EXPECT_EQ(h.NodeCount(), 0);
    EXPECT_TRUE(h.Nodes().empty());
    EXPECT_EQ(h.InStream().Size(), 0);
    EXPECT_EQ(h.OutStream().Size(), 0);
    EXPECT_FALSE(h.AllowStore());
    EXPECT_TRUE(h.MakeNodeList());
}

TEST(HuffmanTest, StoredPathsKeepTheNodeTable) {
    THuffman h;
    Fill(h.InStream(), FromString("ABRACADABRA"));
    h.Encode(); // stored, but the tree was built
    const std::int32_t n = h.NodeCount();
    ASSERT_EQ(n, 5);
    Fill(h.InStream(), FromHex("08 00 00 00 01 02"));
    h.Decode();
    EXPECT_EQ(h.NodeCount(), n);
    h.EncodeStored();
    EXPECT_EQ(h.NodeCount(), n);
}

// A few hundred MiB go through both directions (the 300,000,000-byte case); opt-in, as it
// needs about a GiB of memory: CPS_BIG_TESTS=1.
TEST(HuffmanTest, HundredsOfMegabytesRoundTrip) {
    if (!std::getenv("CPS_BIG_TESTS")) GTEST_SKIP() << "set CPS_BIG_TESTS=1 to run";
    THuffman h;
    h.SetAllowStore(false);
    const std::int64_t size = 300000000;
    TBitStream& in = h.InStream();
    in.SetSize(size);
    testing::Rng rng(5);
    for (std::int64_t i = 0; i < size; ++i)
        in.Memory()[i] = static_cast<std::uint8_t>("ABRACADABRA"[rng.Next() % 11] + (i % 3));
    std::uint64_t sum = 0;
    for (std::int64_t i = 0; i < size; ++i)
        sum += in.Memory()[i] * static_cast<std::uint64_t>(i % 251 + 1);
    h.Encode();
    h.SwapStreams();
    EXPECT_EQ(h.Decode(), size);
    std::uint64_t back = 0;
    for (std::int64_t i = 0; i < size; ++i)
        back += h.OutStream().Memory()[i] * static_cast<std::uint64_t>(i % 251 + 1);
    EXPECT_EQ(back, sum);
    // An input of 2^30 bytes is refused rather than written with a wrapped size field.
    h.InStream().SetSize(std::int64_t{1} << 30);
    EXPECT_EQ(MessageOf([&] { h.Encode(); }), kInputTooLarge);
}

} // namespace
} // namespace cps
