// TCompress: the worked examples byte for byte, block cutting, the choice per block and the
// decoder against the literal reference, the mend for raw blocks that look like a whole LZ77
// stream, bad input, and parallel runs that equal the sequential one in bytes and in the
// state left in the inner coders.
#include "cps/block_coder.h"
#include "cps/block_stream.h"
#include "cps/common.h"
#include "reference/block_coder_reference.h"
#include "support/sanitizers.h"
#include "support/stream_util.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cps {
namespace {

using testing::Bytes;
using testing::Contents;
using testing::DataKind;
using testing::DecodeBytes;
using testing::EncodeBytes;
using testing::Fill;
using testing::FromHex;
using testing::MakeData;
using testing::TDecodeOutcome;
using testing::ToHex;
using testing::TryDecode;

constexpr int kScale = testing::kSanitizerScale; // every case stays, sweeps shrink

// The settings of the worked examples: AllowStore on, DicSize 65536, MaxMatch 256, LazyCount 0.
void ConfigureExamples(TCompress& c) {
    c.Huffman().SetAllowStore(true);
    c.SlideDic().SetDicSize(65536);
    c.SlideDic().SetMaxMatch(256);
    c.SlideDic().SetLazyCount(0);
}

// What the literal transcription writes for the same settings.
Bytes ReferenceEncode(TCompress& settings, const Bytes& input) {
    THuffman huffman;
    TSlideDic slideDic;
    CopyCoderSettings(settings.Huffman(), huffman);
    CopyCoderSettings(settings.SlideDic(), slideDic);
    TBitStream in, out;
    in.SetLowBitFirst(true);
    out.SetLowBitFirst(true);
    Fill(in, input);
    reference::BlockEncode(in, out, huffman, slideDic, settings.BlockSize());
    return Contents(out);
}

TDecodeOutcome ReferenceDecode(const Bytes& stream) {
    THuffman huffman;
    TSlideDic slideDic;
    TBitStream in, out;
    in.SetLowBitFirst(true);
    out.SetLowBitFirst(true);
    Fill(in, stream);
    TDecodeOutcome o;
    try {
        reference::BlockDecode(in, out, huffman, slideDic);
    } catch (const Exception& e) {
        o.Error = e.Message();
    }
    o.Output = Contents(out);
    return o;
}

// The lengths of the block streams of a combined stream, walked with BlockInfo.
std::vector<std::int32_t> BlockLengths(TCompress& c, const Bytes& stream) {
    TBitStream s;
    s.SetLowBitFirst(true);
    Fill(s, stream);
    std::vector<std::int32_t> lengths;
    while (s.Position() < s.Size()) {
        std::int32_t mode;
        const std::int32_t len = c.BlockInfo(s, mode);
        if (len < 0) break;
        lengths.push_back(len);
        s.SetPosition(s.Position() + len);
    }
    return lengths;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The stored form shared by both coders: the field n x 4, then the n bytes.
Bytes StoredForm(const Bytes& data) {
    const std::uint32_t w = static_cast<std::uint32_t>(data.size()) * 4;
    Bytes s = {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
               static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 24)};
    s.insert(s.end(), data.begin(), data.end());
    return s;
}

// ---- worked examples --------------------------------------------------------------------

TEST(BlockCoderTest, WorkedExamples) {
    struct Case {
        const char* Name;
        Bytes Input;
        std::string Expected; // hex, or empty to check only the size below
        std::int64_t Size;
    };
    const Case cases[] = {
        {"empty", {}, "00 00 00 00", 4},
        {"one byte: LZ77 does not pay, Huffman stores", FromHex("41"), "04 00 00 00 41", 5},
        {"twelve a: the LZ77 form unchanged", Bytes(12, 0x61), "0A 00 00 00 07 02 F8 C2 D6 7F", 10},
        {"70000 random bytes: one stored block", MakeData(DataKind::Random, 70000, 1), "", 70004},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        TCompress c;
        ConfigureExamples(c);
        const Bytes out = EncodeBytes(c, k.Input);
        EXPECT_EQ(static_cast<std::int64_t>(out.size()), k.Size);
        if (k.Expected.empty()) {
            EXPECT_EQ(out, StoredForm(k.Input));
        } else {
            EXPECT_EQ(ToHex(out), k.Expected);
        }
        EXPECT_EQ(DecodeBytes(c, out), k.Input);
    }
}

TEST(BlockCoderTest, EmptyStreamDecodesToNothing) {
    TCompress c;
    Fill(c.InStream(), FromHex("00 00 00 00"));
    EXPECT_EQ(c.Decode(), 0);
    Fill(c.InStream(), {});
    EXPECT_EQ(c.Decode(), 0);
}

TEST(BlockCoderTest, BlocksAreCutByTheLastBlockRule) {
    // Random blocks come out stored, so each block stream is its block + 4 bytes.
    struct Case {
        std::int32_t BlockSize;
        std::size_t Size;
        std::vector<std::int32_t> Blocks;
    };
    const Case cases[] = {
        {65536, 131071, {131071}},
        {65536, 131072, {65536, 65536}},
        {65536, 150000, {65536, 84464}},
        {1024, 5000, {1024, 1024, 1024, 1928}},
        {1024, 2047, {2047}},
        {1024, 2048, {1024, 1024}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.BlockSize << " / " << k.Size);
        TCompress c;
        c.SetBlockSize(k.BlockSize);
        const Bytes input = MakeData(DataKind::Random, k.Size, k.Size);
        const Bytes out = EncodeBytes(c, input);
        std::vector<std::int32_t> want;
        for (std::int32_t b : k.Blocks) want.push_back(b + 4);
        EXPECT_EQ(BlockLengths(c, out), want);
        EXPECT_EQ(DecodeBytes(c, out), input);
    }
}

TEST(BlockCoderTest, BlockSizeSetterKeepsItsRange) {
    TCompress c;
    EXPECT_EQ(c.BlockSize(), 65536);
    for (std::int32_t bad : {1000, 1025, 2097152, 0, -1024, 1048576 + 1024}) {
        c.SetBlockSize(bad);
        EXPECT_EQ(c.BlockSize(), 65536) << bad;
    }
    c.SetBlockSize(1048576);
    EXPECT_EQ(c.BlockSize(), 1048576);
    c.SetBlockSize(1024);
    EXPECT_EQ(c.BlockSize(), 1024);
}

// ---- the choice per block and the decoder, against the literal reference ----------------

TEST(BlockCoderTest, EncodeAndDecodeEqualTheLiteralReference) {
    struct Settings {
        std::int32_t BlockSize;
        bool AllowStore;
        std::int32_t SearchMode, LazyCount, DicSize, MaxMatch, GiveUpRatio;
    };
    const Settings settings[] = {
        {1024, true, 1, 0, 65536, 256, 95}, {2048, true, 3, 1, 32768, 256, 95},
        {4096, false, 2, 2, 4096, 64, 0},   {65536, true, 0, 1, 65536, 256, 95},
        {1024, false, 3, 0, 1024, 8, 100},
    };
    int round = 0;
    for (const Settings& s : settings) {
        for (DataKind kind : testing::kAllDataKinds) {
            for (std::size_t size :
                 {std::size_t{0}, std::size_t{1}, std::size_t{3000}, std::size_t{9000 / kScale}}) {
                const std::uint64_t seed = 1000 + round++;
                SCOPED_TRACE(::testing::Message() << testing::DataKindName(kind) << " size " << size
                                                  << " block " << s.BlockSize << " seed " << seed);
                if (s.SearchMode == 0 && size > 3000) continue; // the exhaustive search is slow
                TCompress c;
                c.SetBlockSize(s.BlockSize);
                c.Huffman().SetAllowStore(s.AllowStore);
                c.SlideDic().SetSearchMode(s.SearchMode);
                c.SlideDic().SetLazyCount(s.LazyCount);
                c.SlideDic().SetDicSize(s.DicSize);
                c.SlideDic().SetMaxMatch(s.MaxMatch);
                c.SlideDic().SetGiveUpRatio(s.GiveUpRatio);
                // Every other round with a block observer: it must not change a byte.
                struct TBlockCount : TBlockObserver {
                    void OnBlock(const TBlockRecord& b) override { Bytes += b.Size; }
                    std::int64_t Bytes = 0;
                } blocks;
                if (round % 2 == 0) c.SetBlockObserver(&blocks);
                const Bytes input = MakeData(kind, size, seed);
                const Bytes out = EncodeBytes(c, input);
                ASSERT_EQ(out, ReferenceEncode(c, input));
                if (round % 2 == 0) {
                    EXPECT_EQ(blocks.Bytes, static_cast<std::int64_t>(size));
                }
                c.SetBlockObserver(nullptr);
                EXPECT_EQ(DecodeBytes(c, out), input);
                EXPECT_EQ(ReferenceDecode(out).Output, input);
            }
        }
    }
}

TEST(BlockCoderTest, EveryBlockKindOccursAndDecodes) {
    // One block of each kind, in this order: a long run, whose LZ77 stream is so regular that
    // Huffman shrinks it further (mode 1 over mode 2); text, whose LZ77 stream Huffman cannot
    // shrink (mode 2); random bytes, stored (mode 0); random 7-bit bytes, which LZ77 cannot
    // shrink while Huffman can (mode 1 of the raw block).
    TCompress c;
    Bytes sevenBits = MakeData(DataKind::Random, 65536, 2);
    for (auto& v : sevenBits) v &= 0x7F;
    const Bytes input = Concat({Bytes(65536, 0x61), MakeData(DataKind::Text, 65536, 1),
                                MakeData(DataKind::Random, 65536, 2), sevenBits});
    const Bytes out = EncodeBytes(c, input);
    std::vector<std::int32_t> modes;
    TBitStream s;
    s.SetLowBitFirst(true);
    Fill(s, out);
    while (s.Position() < s.Size()) {
        std::int32_t mode;
        const std::int32_t len = c.BlockInfo(s, mode);
        ASSERT_GE(mode, 0);
        modes.push_back(mode);
        s.SetPosition(s.Position() + len);
    }
    EXPECT_EQ(modes, (std::vector<std::int32_t>{1, 2, 0, 1}));
    EXPECT_EQ(out, ReferenceEncode(c, input));
    EXPECT_EQ(DecodeBytes(c, out), input);
}

// ---- the mend: a raw block that is itself exactly one LZ77 stream -----------------------

TEST(BlockCoderTest, FourZeroBytesComeBackAsThemselves) {
    TCompress c;
    ConfigureExamples(c);
    const Bytes input = FromHex("00 00 00 00");
    // The literal rule would write 10 00 00 00 00 00 00 00, which any decoder reads back empty.
    const Bytes literal = ReferenceEncode(c, input);
    EXPECT_EQ(ToHex(literal), "10 00 00 00 00 00 00 00");
    EXPECT_TRUE(ReferenceDecode(literal).Output.empty());
    // Written instead: the Huffman coder's (stored) form of the block's stored LZ77 form.
    const Bytes out = EncodeBytes(c, input);
    EXPECT_EQ(ToHex(out), "20 00 00 00 10 00 00 00 00 00 00 00");
    EXPECT_EQ(DecodeBytes(c, out), input);
    EXPECT_EQ(ReferenceDecode(out).Output, input); // the unchanged decoder reads it right
}

TEST(BlockCoderTest, LZ77OutputsAsInputComeBackAsThemselves) {
    // Real outputs of the LZ77 coder, coded and stored, fed to the combined coder with block
    // sizes that make them one block, the last of several, or cut them apart.
    std::vector<Bytes> lz77Outputs;
    for (auto [kind, size] : {std::pair{DataKind::Text, 6000}, std::pair{DataKind::Mixed, 3000},
                              std::pair{DataKind::Random, 3000}, std::pair{DataKind::Random, 10},
                              std::pair{DataKind::Text, 1}, std::pair{DataKind::Text, 0},
                              std::pair{DataKind::Runs, 20000}}) {
        TSlideDic lz;
        Fill(lz.InStream(), MakeData(kind, static_cast<std::size_t>(size), 7));
        lz.Encode();
        lz77Outputs.push_back(Contents(lz.OutStream()));
    }
    int affected = 0;
    for (const Bytes& lz : lz77Outputs) {
        for (std::int32_t blockSize : {1024, 4096, 65536}) {
            for (const Bytes& input : {lz, Concat({MakeData(DataKind::Text, 3 * 1024, 9), lz})}) {
                SCOPED_TRACE(::testing::Message()
                             << "LZ77 output of " << lz.size() << " bytes, input " << input.size()
                             << ", block " << blockSize);
                TCompress c;
                c.SetBlockSize(blockSize);
                const Bytes out = EncodeBytes(c, input);
                EXPECT_EQ(DecodeBytes(c, out), input);
                EXPECT_EQ(ReferenceDecode(out).Output, input);
                // A stream written by the literal rule still reads as the literal decoder
                // reads it, right or wrong.
                const Bytes literal = ReferenceEncode(c, input);
                const Bytes literalDecoded = ReferenceDecode(literal).Output;
                EXPECT_EQ(DecodeBytes(c, literal), literalDecoded);
                if (literalDecoded != input) ++affected;
            }
        }
    }
    EXPECT_GT(affected, 0); // the literal rule really fails on some of these inputs
}

TEST(BlockCoderTest, MendTouchesOnlyTheAffectedBlock) {
    // Three blocks of 1024; the middle one is the stored LZ77 form of 1020 random bytes, which
    // LZ77 cannot shrink and Huffman would store as it is.
    TCompress c;
    c.SetBlockSize(1024);
    const Bytes first = MakeData(DataKind::Text, 1024, 1);
    const Bytes middle = StoredForm(MakeData(DataKind::Random, 1020, 2));
    const Bytes last = MakeData(DataKind::Text, 1500, 3);
    const Bytes input = Concat({first, middle, last});
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        c.SetThreads(threads);
        const Bytes out = EncodeBytes(c, input);
        const Bytes literal = ReferenceEncode(c, input);
        const std::vector<std::int32_t> got = BlockLengths(c, out);
        const std::vector<std::int32_t> want = BlockLengths(c, literal);
        ASSERT_EQ(got.size(), 3u);
        ASSERT_EQ(want.size(), 3u);
        // First and last block streams are those of the literal rule; the middle one is the
        // stored form of the stored form: (1024 + 4) x 4, then 1024 x 4, then the block.
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + got[0], literal.begin()));
        EXPECT_TRUE(std::equal(out.end() - got[2], out.end(), literal.end() - want[2]));
        EXPECT_EQ(want[1], 1028);
        EXPECT_EQ(Bytes(out.begin() + got[0], out.begin() + got[0] + got[1]),
                  StoredForm(StoredForm(middle)));
        EXPECT_EQ(DecodeBytes(c, out), input);
        EXPECT_NE(ReferenceDecode(literal).Output, input);
    }
}

// ---- BlockInfo ----------------------------------------------------------------------------

TEST(BlockCoderTest, BlockInfoReadsTheHeaderAndRestoresThePosition) {
    struct Case {
        const char* Hex;
        std::int64_t At;
        std::int32_t Length, Mode;
    };
    const Case cases[] = {
        {"00 00 00 00", 0, 4, 0},
        {"04 00 00 00 41", 0, 5, 0},
        {"04 00 00 00", 0, -1, -1}, // claims one byte more than is left
        {"0A 00 00 00 07 02 F8 C2 D6 7F", 0, 10, 2},
        {"09 00 00 00 1F 05 41 42 52 43 44 01 01 00 00 00 00 52 73 29", 0, 20, 1},
        {"03 00 00 00 00 00 00 00", 0, -1, -1},        // mode 3
        {"FF 00 00 00 00 00 00 00 00 00 00", 4, 4, 0}, // from Position 4
        {"00 00 00 00 00 00 00", 4, -1, -1},           // 3 bytes left: untouched
        {"01 00 00 00", 0, -1, -1}, // mode 1, the missing fields read as 0: 6 + 256 > 4
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Hex);
        TCompress c;
        TBitStream s;
        s.SetLowBitFirst(true);
        Fill(s, FromHex(k.Hex));
        s.Seek(k.At, 5);
        std::int32_t mode = 99;
        EXPECT_EQ(c.BlockInfo(s, mode), k.Length);
        EXPECT_EQ(mode, k.Mode);
        EXPECT_EQ(s.Position(), k.At);
        const bool untouched = s.Size() - k.At < 4;
        EXPECT_EQ(s.BitPosition(), untouched ? 5 : 0);
    }
}

// ---- bad input ----------------------------------------------------------------------------

TEST(BlockCoderTest, BadStreamsFailLikeTheReferenceAndKeepTheBlocksBefore) {
    TCompress c;
    c.SetBlockSize(1024);
    const Bytes text = MakeData(DataKind::Text, 5000, 11);
    const Bytes good = EncodeBytes(c, text);
    const std::vector<std::int32_t> lengths = BlockLengths(c, good);
    ASSERT_EQ(lengths.size(), 4u);
    const std::size_t firstTwo = static_cast<std::size_t>(lengths[0] + lengths[1]);
    const Bytes firstTwoDecoded(text.begin(), text.begin() + 2048);

    struct Case {
        const char* Name;
        Bytes Stream;
        std::string Message; // the expected error
        Bytes Kept;          // what OutStream holds afterwards
    };
    std::vector<Case> cases;
    for (int stray = 1; stray <= 3; ++stray)
        cases.push_back({"stray bytes after the last block",
                         Concat({good, Bytes(static_cast<std::size_t>(stray), 0)}), kCanNotDecode,
                         text});
    cases.push_back({"mode 3 after two blocks",
                     Concat({Bytes(good.begin(), good.begin() + firstTwo), FromHex("03 00 00 00")}),
                     kCanNotDecode, firstTwoDecoded});
    cases.push_back({"header claims more than is left", Bytes(good.begin(), good.end() - 1),
                     kCanNotDecode, Bytes(text.begin(), text.begin() + 3072)});
    cases.push_back({"a lone mode 3 header", FromHex("FF FF FF FF 00 00"), kCanNotDecode, {}});
    cases.push_back({"fewer than 4 bytes", FromHex("00 00"), kCanNotDecode, {}});
    // A mode 2 block whose first token is a match (length 3, distance 1) with nothing before
    // it: 1, 000, 11111111, 1 -- 13 token bits.
    cases.push_back({"damaged LZ77 block",
                     Concat({Bytes(good.begin(), good.begin() + firstTwo),
                             FromHex("06 00 00 00 05 02 F8 F1 1F")}),
                     kCanNotDecode, firstTwoDecoded});
    // A mode 1 block whose length agrees but whose counts give its one symbol no code: the
    // Huffman coder's message comes through unchanged.
    cases.push_back({"damaged Huffman block",
                     Concat({Bytes(good.begin(), good.begin() + firstTwo),
                             FromHex("05 00 00 00 08 01 41 00 00 FF")}),
                     kCanNotDecode, firstTwoDecoded});
    // A stored block holding a damaged LZ77 stream: the nesting rule hands it to the LZ77
    // coder, whose error comes through.
    cases.push_back({"Huffman block wrapping a damaged LZ77 stream",
                     Concat({Bytes(good.begin(), good.begin() + firstTwo),
                             StoredForm(FromHex("06 00 00 00 05 02 F8 F1 1F"))}),
                     kCanNotDecode, firstTwoDecoded});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        const TDecodeOutcome want = ReferenceDecode(k.Stream);
        ASSERT_FALSE(want.Error.empty());
        EXPECT_EQ(want.Error, k.Message);
        EXPECT_EQ(want.Output, k.Kept);
        for (int threads : {1, 4}) {
            SCOPED_TRACE(threads);
            c.SetThreads(threads);
            const TDecodeOutcome got = TryDecode(c, k.Stream);
            EXPECT_EQ(got.Error, want.Error);
            EXPECT_EQ(got.Output, want.Output);
        }
    }
}

TEST(BlockCoderTest, RandomDamageNeverCrashesAndMatchesTheReference) {
    TCompress c;
    c.SetBlockSize(1024);
    const Bytes good = EncodeBytes(c, MakeData(DataKind::Mixed, 6000, 5));
    testing::Rng rng(77);
    for (int i = 0; i < 300 / kScale; ++i) {
        Bytes bad = good;
        const int flips = 1 + static_cast<int>(rng.Below(3));
        for (int f = 0; f < flips; ++f)
            bad[rng.Below(static_cast<std::uint32_t>(bad.size()))] ^=
                static_cast<std::uint8_t>(1u << rng.Below(8));
        if (rng.Below(4) == 0) bad.resize(rng.Below(static_cast<std::uint32_t>(bad.size())));
        SCOPED_TRACE(i);
        c.SetThreads(i % 2 == 0 ? 1 : 3);
        const TDecodeOutcome want = ReferenceDecode(bad);
        const TDecodeOutcome got = TryDecode(c, bad);
        EXPECT_EQ(got.Error, want.Error);
        EXPECT_EQ(got.Output, want.Output);
    }
}

// ---- parallel runs ------------------------------------------------------------------------

// Everything of the inner coders the window and the archiver can read after a run.
struct TInnerState {
    Bytes HuffmanIn, HuffmanOut, SlideIn, SlideOut;
    std::int32_t NodeCount;
    std::vector<THuffmanNode> Nodes;
    std::string InitialList, OptimizedList;
    std::array<std::int32_t, 254> MatchLengths;
    std::array<std::int32_t, 16> PositionBits;
    std::int32_t Position;
    std::vector<std::int32_t> ChainHeads;
    std::vector<TChainNode> ChainNodes;
    std::int32_t FreeNode;
};

TInnerState StateOf(TCompress& c) {
    return {Contents(c.Huffman().InStream()),  Contents(c.Huffman().OutStream()),
            Contents(c.SlideDic().InStream()), Contents(c.SlideDic().OutStream()),
            c.Huffman().NodeCount(),           c.Huffman().Nodes(),
            c.Huffman().InitialNodeList(),     c.Huffman().OptimizedNodeList(),
            c.SlideDic().MatchLengthCounts(),  c.SlideDic().PositionBitsCounts(),
            c.SlideDic().Position(),           c.SlideDic().ChainHeads(),
            c.SlideDic().ChainNodes(),         c.SlideDic().FreeNode()};
}

void ExpectSameState(const TInnerState& a, const TInnerState& b) {
    EXPECT_EQ(a.HuffmanIn, b.HuffmanIn);
    EXPECT_EQ(a.HuffmanOut, b.HuffmanOut);
    EXPECT_EQ(a.SlideIn, b.SlideIn);
    EXPECT_EQ(a.SlideOut, b.SlideOut);
    EXPECT_EQ(a.NodeCount, b.NodeCount);
    ASSERT_EQ(a.Nodes.size(), b.Nodes.size());
    for (std::size_t i = 0; i < a.Nodes.size(); ++i) {
        EXPECT_EQ(a.Nodes[i].Index, b.Nodes[i].Index);
        EXPECT_EQ(a.Nodes[i].Data, b.Nodes[i].Data);
        EXPECT_EQ(a.Nodes[i].Frequency, b.Nodes[i].Frequency);
        EXPECT_EQ(a.Nodes[i].BitLength, b.Nodes[i].BitLength);
        EXPECT_EQ(a.Nodes[i].BitPattern, b.Nodes[i].BitPattern);
    }
    EXPECT_EQ(a.InitialList, b.InitialList);
    EXPECT_EQ(a.OptimizedList, b.OptimizedList);
    EXPECT_EQ(a.MatchLengths, b.MatchLengths);
    EXPECT_EQ(a.PositionBits, b.PositionBits);
    EXPECT_EQ(a.Position, b.Position);
    EXPECT_EQ(a.ChainHeads, b.ChainHeads);
    ASSERT_EQ(a.ChainNodes.size(), b.ChainNodes.size());
    for (std::size_t i = 0; i < a.ChainNodes.size(); ++i) {
        EXPECT_EQ(a.ChainNodes[i].Pos, b.ChainNodes[i].Pos);
        EXPECT_EQ(a.ChainNodes[i].Key, b.ChainNodes[i].Key);
        EXPECT_EQ(a.ChainNodes[i].Older, b.ChainNodes[i].Older);
        EXPECT_EQ(a.ChainNodes[i].Newer, b.ChainNodes[i].Newer);
    }
    EXPECT_EQ(a.FreeNode, b.FreeNode);
}

TEST(BlockCoderTest, ParallelEncodeEqualsSequentialInBytesAndInnerState) {
    const std::size_t size = 200000 / static_cast<std::size_t>(kScale);
    for (DataKind kind : {DataKind::Text, DataKind::Mixed, DataKind::Random}) {
        for (std::int32_t blockSize : {1024, 8192}) {
            SCOPED_TRACE(::testing::Message()
                         << testing::DataKindName(kind) << " block " << blockSize);
            const Bytes input = MakeData(kind, size, 3);
            auto run = [&](int threads, TInnerState& state) {
                TCompress c;
                c.SetBlockSize(blockSize);
                c.SetThreads(threads);
                c.Huffman().SetMakeNodeList(true); // as the window and the archiver set it
                c.SlideDic().SetSearchMode(2);
                c.SlideDic().SetLazyCount(1);
                const Bytes out = EncodeBytes(c, input);
                state = StateOf(c);
                EXPECT_EQ(DecodeBytes(c, out), input);
                return out;
            };
            TInnerState sequential, parallel, hardware;
            const Bytes one = run(1, sequential);
            EXPECT_EQ(run(4, parallel), one);
            ExpectSameState(sequential, parallel);
            EXPECT_EQ(run(0, hardware), one);
            ExpectSameState(sequential, hardware);
        }
    }
}

// ---- the stream chores ----------------------------------------------------------------------

TEST(BlockCoderTest, ClearSwapStreamsAndElapsedText) {
    TCompress c;
    c.SetBlockSize(2048);
    c.Huffman().SetMakeNodeList(true);
    c.SlideDic().SetDicSize(4096);
    EncodeBytes(c, MakeData(DataKind::Text, 5000, 1));
    c.Clear();
    EXPECT_EQ(c.InStream().Size(), 0);
    EXPECT_EQ(c.OutStream().Size(), 0);
    EXPECT_EQ(c.Huffman().InStream().Size(), 0);
    EXPECT_EQ(c.SlideDic().OutStream().Size(), 0);
    EXPECT_EQ(c.BlockSize(), 2048);
    EXPECT_TRUE(c.Huffman().MakeNodeList());
    EXPECT_EQ(c.SlideDic().DicSize(), 4096);

    Fill(c.InStream(), FromHex("01 02 03"));
    c.InStream().Seek(2, 3);
    c.SwapStreams();
    EXPECT_EQ(c.InStream().Size(), 0);
    EXPECT_EQ(ToHex(Contents(c.OutStream())), "01 02 03");
    EXPECT_EQ(c.OutStream().Position(), 0);
    EXPECT_EQ(c.OutStream().BitPosition(), 0);

    // The text of the time kept, as the elapsed-time rule writes it (literals, not the routine
    // that makes them).
    struct TTimedCompress : TCompress {
        void SetElapsed(std::uint32_t ms) { ElapsedTime_ = ms; }
    } timed;
    EXPECT_EQ(timed.ElapsedText(), "0.000 秒");
    const std::pair<std::uint32_t, const char*> cases[] = {{1234, "1.234 秒"},
                                                           {61234, "1 分 1.234 秒"},
                                                           {3600000, "1 時間 0.000 秒"},
                                                           {3723456, "1 時間 2 分 3.456 秒"}};
    for (const auto& [ms, text] : cases) {
        timed.SetElapsed(ms);
        EXPECT_EQ(timed.ElapsedText(), text) << ms;
    }
}

TEST(BlockCoderTest, EncodeReadsTheWholeInputWhateverItsPosition) {
    TCompress c;
    const Bytes input = MakeData(DataKind::Text, 3000, 4);
    Fill(c.InStream(), input);
    c.InStream().Seek(1234, 6);
    c.Encode();
    const Bytes out = Contents(c.OutStream());
    EXPECT_EQ(c.InStream().Position(), c.InStream().Size());
    EXPECT_EQ(Contents(c.InStream()), input);
    c.SwapStreams();
    c.InStream().SetPosition(5);
    c.Decode();
    EXPECT_EQ(Contents(c.OutStream()), input);
    EXPECT_EQ(Contents(c.InStream()), out);
}

} // namespace
} // namespace cps
