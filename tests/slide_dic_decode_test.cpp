// TSlideDic's decoding half: the header check, the worked examples, the errors and where they
// happen, the cases the encoder never writes, the object's life cycle, and the fast decoder
// against the literal reference decoder on many hand-made, random and damaged streams (both
// builds of its loop).
//
// Malformed streams come from TTokenWriter, a test-only bit writer that shares nothing with the
// encoder: it knows the format from the tables alone.
#include "compress/lz77_tables.h"
#include "compress/test_seams.h"
#include "cps/errors.h"
#include "cps/slide_dic.h"
#include "reference/lz77_decode_reference.h"
#include "support/sanitizers.h"
#include "support/stream_util.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace cps {
namespace {

using testing::Bytes;
using testing::Contents;
using testing::Fill;
using testing::FromHex;
using testing::FromString;
using testing::MakeData;
using testing::Rng;
using testing::ToHex;

constexpr int kSweepScale = testing::kSanitizerScale; // fewer inputs under the sanitizers

// Token bits, least significant bit first, exactly as the stream carries them.
class TTokenWriter {
public:
    void Put(std::uint32_t value, int n) {
        for (int i = 0; i < n; ++i, ++bits_) {
            if (bits_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= static_cast<std::uint8_t>(1u << (bits_ % 8));
        }
    }
    void Literal(std::uint8_t byte) { Put(std::uint32_t{byte} << 1, 9); }
    // A match token; `b` overrides the bit-count code (a distance whose top bit is 0 is still
    // decoded as written).
    void Match(int length, std::uint32_t dist, int b = 0) {
        if (b == 0) b = BitCount(dist);
        Put(1, 1);
        Put(mlPat[length - 3], mlLen[length - 3]);
        Put(diPat[b - 1], diLen[b - 1]);
        Put(dist, b);
    }
    std::int64_t Bits() const { return bits_; }
    const Bytes& TokenBytes() const { return bytes_; }
    // Sets the unused high bits of the last byte (they lie beyond TotalBits).
    void SetPadding(std::uint8_t high) {
        if (bits_ % 8 != 0) bytes_.back() |= static_cast<std::uint8_t>(high << (bits_ % 8));
    }

private:
    Bytes bytes_;
    std::int64_t bits_ = 0;
};

struct THeader {
    std::uint32_t Mode = 2;
    std::uint32_t DicField = 64; // DicSize div 1024 (11 bits)
    std::uint32_t Lazy = 0;
    std::uint32_t MaxField = 248; // MaxMatch - 8
};

// The coded form of the tokens: header fields, then the token bytes.
Bytes CodedForm(const TTokenWriter& t, THeader h = {}) {
    const std::uint32_t w = static_cast<std::uint32_t>(t.Bits() / 8) * 4 + h.Mode;
    const std::uint32_t e = static_cast<std::uint32_t>(t.Bits() % 8);
    const Bytes& tokens = t.TokenBytes();
    Bytes s(7 + tokens.size());
    for (int i = 0; i < 4; ++i) s[i] = static_cast<std::uint8_t>(w >> (8 * i));
    s[4] = static_cast<std::uint8_t>(e | (h.DicField & 31) << 3);
    s[5] = static_cast<std::uint8_t>(h.DicField >> 5 | h.Lazy << 6);
    s[6] = static_cast<std::uint8_t>(h.MaxField);
    std::copy(tokens.begin(), tokens.end(), s.begin() + 7);
    return s;
}

// What a decoder did with one stream.
struct TOutcome {
    std::string Error; // empty on success
    std::int32_t Result = -1;
    Bytes Out;
    std::int64_t OutPosition = -1;
};

std::string Describe(const TOutcome& o) {
    return (o.Error.empty() ? "ok " + std::to_string(o.Result) : o.Error) + " | " +
           std::to_string(o.Out.size()) + " bytes";
}

TOutcome DecodeFast(TSlideDic& coder, const Bytes& stream) {
    Fill(coder.InStream(), stream);
    TOutcome o;
    try {
        o.Result = coder.Decode();
    } catch (const Exception& e) {
        o.Error = e.Message();
    }
    o.Out = Contents(coder.OutStream());
    o.OutPosition = coder.OutStream().Position();
    return o;
}

TOutcome DecodeFast(const Bytes& stream) {
    TSlideDic coder;
    return DecodeFast(coder, stream);
}

TOutcome DecodeReference(const Bytes& stream) {
    TBitStream in, out;
    in.SetLowBitFirst(true);
    out.SetLowBitFirst(true);
    Fill(in, stream);
    TOutcome o;
    try {
        o.Result = reference::LZ77Decode(in, out);
    } catch (const Exception& e) {
        o.Error = e.Message();
    }
    o.Out = Contents(out);
    o.OutPosition = out.Position();
    return o;
}

// Same result, same error, same bytes decoded before it.
// Both builds of the fast loop (the one for BMI2 where the processor has it, and the plain one).
void ExpectSameAsReference(const Bytes& stream) {
    const TOutcome ref = DecodeReference(stream);
    for (bool plain : {false, true}) {
        ForceLZ77PlainDecoder(plain);
        const TOutcome fast = DecodeFast(stream);
        ForceLZ77PlainDecoder(false);
        ASSERT_EQ(fast.Error, ref.Error) << plain << " " << ToHex(stream);
        ASSERT_EQ(fast.Result, ref.Result) << plain << " " << ToHex(stream);
        ASSERT_TRUE(fast.Out == ref.Out)
            << plain << " " << Describe(fast) << " vs " << Describe(ref);
        if (fast.Error.empty()) {
            EXPECT_EQ(fast.Result, static_cast<std::int32_t>(fast.Out.size()));
            EXPECT_EQ(fast.OutPosition, static_cast<std::int64_t>(fast.Out.size()));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The header check

TEST(SlideDicCheckHeaderTest, ClassifiesByModeAndLengthEquation) {
    struct Case {
        const char* hex;
        std::int32_t want;
    } cases[] = {
        {"", -1},
        {"00 00 00", -1},                  // shorter than 4 bytes
        {"00 00 00 00", 0},                // stored, empty
        {"04 00 00 00 41", 0},             // stored, one byte
        {"04 00 00 00 41 42", -1},         // stored, one byte announced, two follow
        {"08 00 00 00 41", -1},            // stored, two announced, one follows
        {"02 00 00 00 00 02 F8", 1},       // coded, no token bits
        {"06 00 00 00 01 42 F8 82 00", 1}, // coded, 1 byte + 1 extra bit
        {"06 00 00 00 01 42 F8 82", -1},   // the extra bit's byte is missing
        {"06 00 00 00 00 42 F8 82", 1},    // ExtraBits 0: exactly DataBytes follow
        {"05 00 00 00 01 42 F8 82 00", 1}, // mode 1 is checked as a coded form
        {"07 00 00 00 01 42 F8 82 00", 1}, // and so is mode 3
        {"02 00 00 00", -1},               // coded header cut short
        {"02 00 00 00 00 02 F8 00", -1},   // one byte too many
    };
    for (const Case& c : cases) {
        TSlideDic coder;
        Fill(coder.InStream(), FromHex(c.hex));
        EXPECT_EQ(coder.CheckHeader(), c.want) << c.hex;
    }
}

TEST(SlideDicCheckHeaderTest, LeavesTheStreamAfterTheFieldsItRead) {
    TSlideDic coder;
    Fill(coder.InStream(), FromHex("06 00 00 00 01 42 F8 82 00"));
    coder.InStream().Seek(8, 5);
    EXPECT_EQ(coder.CheckHeader(), 1);
    EXPECT_EQ(coder.InStream().Position(), 4);
    EXPECT_EQ(coder.InStream().BitPosition(), 3);
    Fill(coder.InStream(), FromHex("04 00 00 00 41"));
    EXPECT_EQ(coder.CheckHeader(), 0);
    EXPECT_EQ(coder.InStream().Position(), 4);
    EXPECT_EQ(coder.InStream().BitPosition(), 0);
}

// ---------------------------------------------------------------------------------------------
// Worked examples, byte for byte

struct TExample {
    const char* name;
    const char* stream;
    Bytes want;
};

TEST(SlideDicDecodeTest, WorkedExamples) {
    const TExample examples[] = {
        // 06000000: DataBytes 1, mode 2; 01 42: ExtraBits 1, DicSize 64 x 1024, Lazy 1;
        // F8: MaxMatch 256; 82 00: the literal 0 + 41 in nine bits.
        {"one literal", "06 00 00 00 01 42 F8 82 00", FromString("A")},
        // a, then (11, 1): 1 | 0111 (length 11) | 11111111 (b = 1) | 1, 23 token bits.
        {"run of a", "0A 00 00 00 07 02 F8 C2 D6 7F", Bytes(12, 'a')},
        {"stored empty", "00 00 00 00", {}},
        {"stored bytes", "0C 00 00 00 41 42 43", FromString("ABC")},
        // The encoder's examples: p q r X (3,4) Y (3,8), and the two token lists of
        // pqqrpqqqqqrpss.
        {"pqrXpqrYpqr", "26 00 00 00 01 02 F8 E0 C4 91 83 15 3F CA 8A 0F 01",
         FromString("pqrXpqrYpqr")},
        {"pqqrpqqqqqrpss lazy 0", "32 00 00 00 03 02 F8 E0 C4 89 23 17 3F C6 7F 72 E0 CC 99 03",
         FromString("pqqrpqqqqqrpss")},
        {"pqqrpqqqqqrpss lazy 1", "2E 00 00 00 03 42 F8 E0 C4 89 23 17 3F 8A CB DF CD 99 03",
         FromString("pqqrpqqqqqrpss")},
    };
    for (const TExample& e : examples) {
        SCOPED_TRACE(e.name);
        const TOutcome o = DecodeFast(FromHex(e.stream));
        EXPECT_EQ(o.Error, "");
        EXPECT_EQ(o.Result, static_cast<std::int32_t>(e.want.size()));
        EXPECT_EQ(ToHex(o.Out), ToHex(e.want));
        EXPECT_EQ(o.OutPosition, static_cast<std::int64_t>(e.want.size()));
        ExpectSameAsReference(FromHex(e.stream));
    }
}

TEST(SlideDicDecodeTest, DecodesWhateverTheInputPositionAndTheObjectsParameters) {
    TSlideDic coder;
    coder.SetDicSize(1024);
    coder.SetMaxMatch(8);
    Fill(coder.InStream(), FromHex("0A 00 00 00 07 02 F8 C2 D6 7F"));
    coder.InStream().Seek(5, 6);
    EXPECT_EQ(coder.Decode(), 12);
    EXPECT_EQ(Contents(coder.OutStream()), Bytes(12, 'a'));
    EXPECT_EQ(coder.DicSize(), 1024);
    EXPECT_EQ(coder.MaxMatch(), 8);
    EXPECT_EQ(coder.Position(), 0);
    EXPECT_EQ(ToHex(Contents(coder.InStream())), "0A 00 00 00 07 02 F8 C2 D6 7F");
}

TEST(SlideDicDecodeTest, ModeAndLazyBitsDoNotChangeTheTokens) {
    TTokenWriter t;
    for (char c : std::string("abcabcabc")) t.Literal(static_cast<std::uint8_t>(c));
    t.Match(20, 3);
    t.Literal('z');
    for (std::uint32_t mode : {1u, 2u, 3u})
        for (std::uint32_t lazy : {0u, 1u, 2u, 3u}) {
            THeader h;
            h.Mode = mode;
            h.Lazy = lazy;
            const TOutcome o = DecodeFast(CodedForm(t, h));
            EXPECT_EQ(o.Error, "") << mode << lazy;
            EXPECT_EQ(std::string(o.Out.begin(), o.Out.end()), "abcabcabc"
                                                               "abcabcabcabcabcabcab"
                                                               "z");
        }
}

// ---------------------------------------------------------------------------------------------
// Errors and where they happen

struct TErrorCase {
    const char* name;
    Bytes stream;
    const char* error;
    Bytes decodedBefore; // what OutStream holds afterwards
};

TTokenWriter Tokens(const std::string& literals) {
    TTokenWriter t;
    for (char c : literals) t.Literal(static_cast<std::uint8_t>(c));
    return t;
}

TEST(SlideDicDecodeTest, ErrorsKeepWhatWasDecodedBefore) {
    std::vector<TErrorCase> cases;
    for (const char* hex : {"", "00", "00 00", "00 00 00"})
        cases.push_back({"stream of 0 to 3 bytes", FromHex(hex), kNotLZ77Data, {}});
    cases.push_back({"stored, length mismatch", FromHex("04 00 00 00 41 42"), kNotLZ77Data, {}});
    {
        TTokenWriter t = Tokens("xyz");
        t.Match(200, 3); // length 200 is not admitted with MaxMatch 64
        THeader h;
        h.MaxField = 64 - 8;
        cases.push_back(
            {"length above MaxMatch", CodedForm(t, h), kCanNotDecode, FromString("xyz")});
        TTokenWriter over = Tokens("xyz");
        over.Match(65, 3);
        cases.push_back(
            {"length one above MaxMatch", CodedForm(over, h), kCanNotDecode, FromString("xyz")});
    }
    {
        TTokenWriter t = Tokens("ab");
        t.Match(3, 2, 12); // bit count 12 with DicSize 2048 - 256: only 1..11 are admitted
        THeader h;
        h.DicField = 2;
        cases.push_back({"bit count above NB", CodedForm(t, h), kCanNotDecode, FromString("ab")});
    }
    {
        TTokenWriter t = Tokens("ab");
        t.Match(3, 2);
        t.Match(3, 6); // only 5 bytes decoded so far
        cases.push_back(
            {"distance beyond the output", CodedForm(t), kCanNotDecode, FromString("ababa")});
        TTokenWriter z = Tokens("ab");
        z.Match(4, 0, 2); // distance 0 in two bits
        cases.push_back({"distance 0", CodedForm(z), kCanNotDecode, FromString("ab")});
        TTokenWriter first;
        first.Match(3, 1);
        cases.push_back({"match before any byte", CodedForm(first), kCanNotDecode, {}});
    }
    {
        // A bit-count code of 16 whose distance bits are cut off by the end of the stream.
        TTokenWriter t = Tokens("ab");
        t.Put(1, 1);
        t.Put(mlPat[0], mlLen[0]);
        t.Put(diPat[15], diLen[15]);
        t.Put(0x5, 10);
        cases.push_back({"distance past the end", CodedForm(t), kCanNotDecode, FromString("ab")});
    }
    for (const TErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TOutcome o = DecodeFast(c.stream);
        EXPECT_EQ(o.Error, c.error);
        EXPECT_EQ(ToHex(o.Out), ToHex(c.decodedBefore));
        ExpectSameAsReference(c.stream);
    }
}

TEST(SlideDicDecodeTest, EveryCopyAndLiteralRunEqualsTheReference) {
    // The copies by distance (a fill for 1, whole periods for 2..7, 8-, 16- and 32-byte
    // chunks from 8, 16 and 32) and the literal runs taken six at a time: every distance
    // 1..70 against lengths around the chunk sizes, back to back so that a copy's overrun is
    // overwritten by the next token; then runs of 1..14 literals before a match, at the
    // stream's end, and before an end that cuts a token short.
    const Bytes prefix = MakeData(testing::DataKind::Random, 70, 1);
    for (int length : {3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 255, 256}) {
        SCOPED_TRACE(length);
        TTokenWriter t;
        for (std::uint8_t b : prefix) t.Literal(b);
        for (std::uint32_t dist = 1; dist <= 70; ++dist) {
            t.Match(length, dist);
            t.Literal(static_cast<std::uint8_t>(dist));
            t.Match(3 + static_cast<int>(dist % 5), dist);
        }
        ExpectSameAsReference(CodedForm(t));
    }
    for (int run = 1; run <= 14; ++run) {
        SCOPED_TRACE(run);
        TTokenWriter t;
        for (int i = 0; i < run; ++i) t.Literal(static_cast<std::uint8_t>(0x41 + i));
        t.Match(5, static_cast<std::uint32_t>(std::min(run, 3)));
        for (int i = 0; i < run; ++i) t.Literal(static_cast<std::uint8_t>(0x61 + i));
        ExpectSameAsReference(CodedForm(t)); // ends on the run
        TTokenWriter cut = t;
        cut.Put(0x1F, 5); // five bits more: a token the stream cannot hold
        ExpectSameAsReference(CodedForm(cut));
        // The header's TotalBits ends inside the run: the tokens after it are not read.
        Bytes shorter = CodedForm(t);
        shorter[0] = static_cast<std::uint8_t>(shorter[0] - 4); // one byte fewer of tokens
        shorter.pop_back();
        ExpectSameAsReference(shorter);
    }
}

TEST(SlideDicDecodeTest, LimitInsideALiteralRunStopsAtTheSameByte) {
    TTokenWriter t;
    for (int i = 0; i < 20; ++i) t.Literal(static_cast<std::uint8_t>('a' + i));
    const Bytes stream = CodedForm(t);
    for (std::int64_t limit = 0; limit <= 21; ++limit) {
        SCOPED_TRACE(limit);
        TSlideDic coder;
        coder.SetDecodeLimit(limit);
        const TOutcome o = DecodeFast(coder, stream);
        EXPECT_EQ(o.Out.size(), static_cast<std::size_t>(std::min<std::int64_t>(limit, 20)));
        EXPECT_EQ(o.Error.empty(), limit >= 20);
    }
}

TEST(SlideDicDecodeTest, EndsQuietlyWhenFewerThanNineBitsAreLeft) {
    // Five more bits of ones after two literals: 23 token bits in three bytes, so only six bits
    // are left where the next token would begin.
    TTokenWriter t = Tokens("hi");
    t.Put(0x1F, 5);
    const Bytes cut = CodedForm(t);
    TOutcome o = DecodeFast(cut);
    EXPECT_EQ(o.Error, "");
    EXPECT_EQ(ToHex(o.Out), "68 69");
    ExpectSameAsReference(cut);

    // A token that begins before TotalBits may run on into the padding of the last byte: eight
    // bits of a literal are counted, its ninth is the first padding bit.
    TTokenWriter p = Tokens("hi");
    p.Put(('j' & 0x7F) << 1, 8);
    p.SetPadding(0x01);
    const Bytes padded = CodedForm(p);
    o = DecodeFast(padded);
    EXPECT_EQ(o.Error, "");
    EXPECT_EQ(ToHex(o.Out), "68 69 EA");
    ExpectSameAsReference(padded);
}

// ---------------------------------------------------------------------------------------------
// Streams the encoder never writes: decoded strictly within the tables

TEST(SlideDicDecodeTest, HeaderFieldsBeyondTheTablesAdmitOnlyTheirEntries) {
    // MaxMatch fields 249..255 (MaxMatch 257..263) admit all 254 lengths and no more.
    for (std::uint32_t maxField : {248u, 249u, 255u}) {
        TTokenWriter t = Tokens("q");
        t.Match(256, 1);
        THeader h;
        h.MaxField = maxField;
        const TOutcome o = DecodeFast(CodedForm(t, h));
        EXPECT_EQ(o.Error, "") << maxField;
        EXPECT_EQ(o.Out, Bytes(257, 'q'));
        ExpectSameAsReference(CodedForm(t, h));
    }
    // DicSize 0 (D < M) and DicSize fields whose BitCount(D - M) exceeds 16 admit all 16 bit
    // counts; a 16-bit distance then decodes when the output is long enough.
    Bytes data = MakeData(testing::DataKind::Text, 40000, 7);
    for (std::uint32_t dicField : {0u, 65u, 2047u}) {
        TTokenWriter t;
        for (std::uint8_t c : data) t.Literal(c);
        t.Match(10, 33000);
        THeader h;
        h.DicField = dicField;
        const TOutcome o = DecodeFast(CodedForm(t, h));
        EXPECT_EQ(o.Error, "") << dicField;
        Bytes want = data;
        for (int i = 0; i < 10; ++i) want.push_back(want[want.size() - 33000]);
        EXPECT_TRUE(o.Out == want) << dicField;
        ExpectSameAsReference(CodedForm(t, h));
    }
}

TEST(SlideDicDecodeTest, LongOutputGrowsFromWhatIsDecoded) {
    // 4096 matches of 256 bytes at distance 1, 18 bits each: 1 MiB from 9 KiB.
    TTokenWriter t = Tokens("r");
    for (int i = 0; i < 4096; ++i) t.Match(256, 1);
    const TOutcome o = DecodeFast(CodedForm(t));
    EXPECT_EQ(o.Error, "");
    EXPECT_EQ(o.Result, 1 + 4096 * 256);
    EXPECT_TRUE(o.Out == Bytes(1 + 4096 * 256, 'r'));
}

// ---------------------------------------------------------------------------------------------
// Life cycle

TEST(SlideDicLifeCycleTest, ConstructionClearAndSwap) {
    TSlideDic coder;
    EXPECT_TRUE(coder.InStream().LowBitFirst());
    EXPECT_TRUE(coder.OutStream().LowBitFirst());
    EXPECT_EQ(coder.DicSize(), 65536);
    EXPECT_EQ(coder.MaxMatch(), 256);
    EXPECT_EQ(coder.Position(), 0);
    EXPECT_EQ(coder.GiveUpRatio(), 95);
    EXPECT_EQ(coder.ElapsedTime(), 0u);
    EXPECT_EQ(coder.LazyCount(), 1);
    EXPECT_EQ(coder.SearchMode(), 1);
    EXPECT_EQ(coder.HashSize(), 256);
    for (auto c : coder.MatchLengthCounts()) EXPECT_EQ(c, 0);
    for (auto c : coder.PositionBitsCounts()) EXPECT_EQ(c, 0);
    EXPECT_EQ(coder.ElapsedText(), "0.000 秒");

    Fill(coder.InStream(), FromHex("0A 00 00 00 07 02 F8 C2 D6 7F"));
    coder.Decode();
    coder.SwapStreams();
    EXPECT_EQ(Contents(coder.InStream()), Bytes(12, 'a'));
    EXPECT_EQ(ToHex(Contents(coder.OutStream())), "0A 00 00 00 07 02 F8 C2 D6 7F");
    EXPECT_EQ(coder.InStream().Position(), 0);
    EXPECT_EQ(coder.OutStream().Position(), 0);
    EXPECT_EQ(coder.InStream().BitPosition(), 0);

    coder.SetDicSize(2048);
    coder.InStream().Seek(3, 5);
    coder.Clear();
    EXPECT_EQ(coder.InStream().Size(), 0);
    EXPECT_EQ(coder.OutStream().Size(), 0);
    EXPECT_EQ(coder.InStream().BitPosition(), 0);
    EXPECT_EQ(coder.Position(), 0);
    EXPECT_EQ(coder.DicSize(), 2048);

    // An empty side stays empty after a swap.
    Fill(coder.InStream(), FromHex("01 02"));
    coder.SwapStreams();
    EXPECT_EQ(coder.InStream().Size(), 0);
    EXPECT_EQ(ToHex(Contents(coder.OutStream())), "01 02");
}

TEST(SlideDicLifeCycleTest, DecodeLeavesTheCountsOfTheLastEncode) {
    TSlideDic coder;
    Fill(coder.InStream(), Bytes(12, 'a'));
    coder.Encode();
    coder.SwapStreams();
    EXPECT_EQ(coder.Decode(), 12);
    EXPECT_EQ(coder.MatchLengthCounts()[8], 1);
    EXPECT_EQ(coder.PositionBitsCounts()[0], 1);
}

// ---------------------------------------------------------------------------------------------
// The fast decoder against the literal one

// A random token stream. With `valid`, every token is one the encoder could write (its own
// output is returned in *plain); otherwise some tokens break a rule.
Bytes RandomStream(Rng& rng, bool valid, Bytes* plain) {
    THeader h;
    h.Mode = valid ? 2 : 1 + rng.Below(3);
    h.Lazy = rng.Below(4);
    h.MaxField = valid ? rng.Below(249) : rng.Below(256);
    h.DicField = valid ? 1 + rng.Below(64) : rng.Below(2048);
    const int maxMatch = static_cast<int>(std::min<std::uint32_t>(h.MaxField + 8, 256));
    const std::int64_t window = static_cast<std::int64_t>(h.DicField) * 1024 - (h.MaxField + 8);
    TTokenWriter t;
    Bytes out;
    const int tokens = static_cast<int>(rng.Below(rng.Below(4) == 0 ? 2000 : 120));
    const int alphabet = 1 + static_cast<int>(rng.Below(255));
    for (int i = 0; i < tokens; ++i) {
        const std::uint32_t roll = rng.Below(100);
        if (out.empty() || roll < 40) {
            const auto c = static_cast<std::uint8_t>(rng.Below(alphabet));
            t.Literal(c);
            out.push_back(c);
            continue;
        }
        int length = 3 + static_cast<int>(rng.Below(static_cast<std::uint32_t>(maxMatch - 2)));
        // Distances have at most 16 bits, whatever the header claims.
        const std::int64_t reach = std::max<std::int64_t>(
            1, std::min<std::int64_t>({static_cast<std::int64_t>(out.size()), window, 65535}));
        std::uint32_t dist = 1 + rng.Below(static_cast<std::uint32_t>(
                                     rng.Below(2) ? std::min<std::int64_t>(reach, 8) : reach));
        int b = BitCount(dist);
        if (!valid && roll >= 97) {
            switch (rng.Below(5)) {
            case 0:
                dist = 0;
                break;
            case 1:
                dist = static_cast<std::uint32_t>(out.size()) + 1 + rng.Below(4);
                break;
            case 2:
                length = 3 + static_cast<int>(rng.Below(254));
                break;
            case 3:
                b = 1 + static_cast<int>(rng.Below(16));
                break;
            default:
                t.Put(static_cast<std::uint32_t>(rng.Next()), 1 + rng.Below(32));
                continue;
            }
            if (BitCount(dist) > b) dist &= (1u << b) - 1;
        } else if (rng.Below(10) == 0 && b < 16) {
            b += 1 +
                 static_cast<int>(rng.Below(static_cast<std::uint32_t>(16 - b))); // leading zeros
            if (BitCount(static_cast<std::uint32_t>(window)) < b) b = BitCount(dist);
        }
        t.Match(length, dist, b);
        if (dist >= 1 && dist <= out.size())
            for (int j = 0; j < length; ++j) out.push_back(out[out.size() - dist]);
    }
    if (rng.Below(4) == 0) t.Put(static_cast<std::uint32_t>(rng.Next()), 1 + rng.Below(8));
    if (rng.Below(2)) t.SetPadding(static_cast<std::uint8_t>(rng.Next()));
    if (plain) *plain = out;
    return CodedForm(t, h);
}

// Sets DataBytes and ExtraBits so that the length equation holds for the stream's size.
void FixLength(Bytes& s, Rng& rng) {
    if (s.size() < 7) return;
    const std::uint32_t e = rng.Below(3) == 0 ? rng.Below(8) : s[4] & 7u;
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(s.size() - 7 - (e != 0 ? 1 : 0));
    const std::uint32_t w = dataBytes * 4 + (s[0] & 3u);
    for (int i = 0; i < 4; ++i) s[i] = static_cast<std::uint8_t>(w >> (8 * i));
    s[4] = static_cast<std::uint8_t>((s[4] & ~7u) | e);
}

TEST(SlideDicDifferentialTest, ValidRandomStreams) {
    Rng rng(0x1234);
    for (int i = 0; i < 3000 / kSweepScale; ++i) {
        SCOPED_TRACE(i);
        Bytes plain;
        const Bytes s = RandomStream(rng, true, &plain);
        const TOutcome o = DecodeFast(s);
        if (o.Error.empty()) {
            // Trailing random bits may add a literal or end in an error; the rest is exact.
            ASSERT_GE(o.Out.size(), plain.size());
            ASSERT_TRUE(std::equal(plain.begin(), plain.end(), o.Out.begin()));
        }
        ExpectSameAsReference(s);
    }
}

TEST(SlideDicDifferentialTest, InvalidRandomStreams) {
    Rng rng(0x5678);
    int failures = 0;
    for (int i = 0; i < 3000 / kSweepScale; ++i) {
        SCOPED_TRACE(i);
        const Bytes s = RandomStream(rng, false, nullptr);
        failures += DecodeFast(s).Error.empty() ? 0 : 1;
        ExpectSameAsReference(s);
    }
    EXPECT_GT(failures, 300 / kSweepScale); // the sweep does reach the error paths
}

TEST(SlideDicDifferentialTest, DamagedValidStreams) {
    Rng rng(0x9abc);
    for (int i = 0; i < 3000 / kSweepScale; ++i) {
        SCOPED_TRACE(i);
        Bytes s = RandomStream(rng, true, nullptr);
        switch (rng.Below(4)) {
        case 0: // flips anywhere, the header's fields included
            for (int f = 1 + rng.Below(4); f > 0; --f)
                s[rng.Below(static_cast<std::uint32_t>(s.size()))] ^=
                    static_cast<std::uint8_t>(1u << rng.Below(8));
            break;
        case 1: // truncation keeping the length equation
            s.resize(std::max<std::size_t>(7, s.size() -
                                                  rng.Below(static_cast<std::uint32_t>(s.size()))));
            FixLength(s, rng);
            break;
        case 2: // extension keeping the length equation
            for (int n = 1 + rng.Below(40); n > 0; --n)
                s.push_back(static_cast<std::uint8_t>(rng.Next()));
            FixLength(s, rng);
            break;
        default: // flips in the tokens, then a consistent length
            for (int f = 1 + rng.Below(8); f > 0 && s.size() > 7; --f)
                s[7 + rng.Below(static_cast<std::uint32_t>(s.size() - 7))] ^=
                    static_cast<std::uint8_t>(rng.Next());
            FixLength(s, rng);
            break;
        }
        ExpectSameAsReference(s);
    }
}

TEST(SlideDicDifferentialTest, EncoderOutputInEveryMode) {
    for (testing::DataKind kind : testing::kAllDataKinds)
        for (int mode = 0; mode < 4; ++mode) {
            SCOPED_TRACE(std::string(testing::DataKindName(kind)) + " mode " +
                         std::to_string(mode));
            const Bytes data = MakeData(kind, 20000 / kSweepScale, 11 + mode);
            TSlideDic coder;
            coder.SetSearchMode(mode);
            coder.SetDicSize(mode == 2 ? 4096 : 32768);
            coder.SetMaxMatch(mode == 1 ? 18 : 256);
            coder.SetLazyCount(mode % 2);
            if (mode == 0) coder.SetGiveUpRatio(0);
            Fill(coder.InStream(), data);
            coder.Encode();
            const Bytes stream = Contents(coder.OutStream());
            const TOutcome o = DecodeFast(stream);
            EXPECT_EQ(o.Error, "");
            EXPECT_TRUE(o.Out == data);
            ExpectSameAsReference(stream);
        }
}

} // namespace
} // namespace cps
