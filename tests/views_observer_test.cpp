// The coders' observers (coder_observer.h): with a token or block observer set, every stream
// keeps its bytes; the LZ77 tokens heard cover the input exactly once, rebuild it, and add up
// to the stream's token bits and to the coder's own counts; the block records add up to the
// combined stream, block by block, with the mode each kept form implies.
#include "cps/block_coder.h"
#include "cps/block_stream.h"
#include "cps/coder_observer.h"
#include "cps/common.h"
#include "cps/presets.h"
#include "cps/slide_dic.h"
#include "support/stream_util.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace cps {
namespace {

using testing::Bytes;
using testing::Contents;
using testing::DataKind;
using testing::Fill;

struct TTokenLog : TLZ77Observer {
    void OnEncodeStart(std::int64_t size) override {
        Starts += 1;
        Size = size;
        Tokens.clear();
        Stored = false;
    }
    void OnToken(const TLZ77Token& token) override { Tokens.push_back(token); }
    void OnStored() override { Stored = true; }
    void OnSearch(std::int32_t position, std::int32_t length, std::int32_t distance) override {
        Searches[position] = {length, distance};
    }
    std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>> Searches; // the last at each
    int Starts = 0;
    std::int64_t Size = -1;
    bool Stored = false;
    std::vector<TLZ77Token> Tokens;
};

struct TSettings {
    const char* Name;
    std::function<void(TSlideDic&)> Apply;
};

const TSettings kLZ77Settings[] = {
    {"ratio", [](TSlideDic& c) { ApplyPreset(c, kPresetRatio); }},
    {"speed", [](TSlideDic& c) { ApplyPreset(c, kPresetSpeed); }},
    {"balanced", [](TSlideDic& c) { ApplyPreset(c, kPresetBalanced); }},
    {"max", [](TSlideDic& c) { ApplyPreset(c, kPresetMax); }},
    {"mode 1 lazy 3 hash 8",
     [](TSlideDic& c) {
         c.SetSearchMode(1);
         c.SetLazyCount(3);
         c.SetHashSize(8);
     }},
    {"mode 3 lazy 0, small window",
     [](TSlideDic& c) {
         c.SetSearchMode(3);
         c.SetLazyCount(0);
         c.SetDicSize(1024);
         c.SetMaxMatch(8);
     }},
    {"never gives up", [](TSlideDic& c) { c.SetGiveUpRatio(0); }},
};

Bytes EncodeLZ77(const Bytes& data, const TSettings& settings, TLZ77Observer* observer) {
    TSlideDic coder;
    ApplyStartConfiguration(coder);
    settings.Apply(coder);
    coder.SetTokenObserver(observer);
    Fill(coder.InStream(), data);
    coder.Encode();
    return Contents(coder.OutStream());
}

// The token bits a coded LZ77 stream's header gives: DataBytes x 8 + ExtraBits.
std::int64_t HeaderTokenBits(const Bytes& stream) {
    const std::uint32_t field =
        stream[0] | stream[1] << 8 | stream[2] << 16 | static_cast<std::uint32_t>(stream[3]) << 24;
    return std::int64_t{field >> 2} * 8 + (stream[4] & 7);
}

TEST(TokenObserver, KeepsTheBytesAndHearsEveryTokenOfTheStream) {
    for (const TSettings& settings : kLZ77Settings) {
        for (DataKind kind : testing::kAllDataKinds) {
            for (std::size_t size :
                 {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{40000}}) {
                SCOPED_TRACE(std::string(settings.Name) + ", " + testing::DataKindName(kind) +
                             ", " + std::to_string(size));
                const Bytes data = testing::MakeData(kind, size, 11 + size);
                TTokenLog log;
                const Bytes observed = EncodeLZ77(data, settings, &log);
                ASSERT_EQ(observed, EncodeLZ77(data, settings, nullptr));
                EXPECT_EQ(log.Starts, 1);
                EXPECT_EQ(log.Size, static_cast<std::int64_t>(size));
                const bool stored = (observed[0] & 3) == 0;
                EXPECT_EQ(log.Stored, stored);
                if (stored) continue;

                // Every byte covered by exactly one token, in order; the tokens rebuild the
                // input and cost what the header says.
                std::int64_t next = 0, bits = 0;
                Bytes rebuilt;
                for (const TLZ77Token& t : log.Tokens) {
                    ASSERT_EQ(t.Position, next);
                    if (t.IsMatch()) {
                        ASSERT_GE(t.Length, 3);
                        ASSERT_LE(t.Distance, t.Position);
                        const int b = BitCount(static_cast<std::uint32_t>(t.Distance));
                        for (int i = 0; i < t.Length; ++i)
                            rebuilt.push_back(rebuilt[rebuilt.size() - t.Distance]);
                        EXPECT_GT(t.Bits, b);
                    } else {
                        ASSERT_EQ(t.Length, 1);
                        EXPECT_EQ(t.Bits, 9);
                        rebuilt.push_back(data[static_cast<std::size_t>(t.Position)]);
                    }
                    next += t.Length;
                    bits += t.Bits;
                }
                EXPECT_EQ(next, static_cast<std::int64_t>(size));
                EXPECT_EQ(rebuilt, data);
                EXPECT_EQ(bits, HeaderTokenBits(observed));
            }
        }
    }
}

TEST(TokenObserver, MatchesAddUpToTheCodersCounts) {
    const Bytes data = testing::MakeData(DataKind::Text, 60000, 3);
    for (const TSettings& settings : kLZ77Settings) {
        SCOPED_TRACE(settings.Name);
        TSlideDic coder;
        ApplyStartConfiguration(coder);
        settings.Apply(coder);
        TTokenLog log;
        coder.SetTokenObserver(&log);
        Fill(coder.InStream(), data);
        coder.Encode();
        std::array<std::int32_t, 254> lengths{};
        std::array<std::int32_t, 16> bitCounts{};
        for (const TLZ77Token& t : log.Tokens) {
            if (!t.IsMatch()) continue;
            lengths[static_cast<std::size_t>(t.Length - 3)] += 1;
            bitCounts[static_cast<std::size_t>(BitCount(static_cast<std::uint32_t>(t.Distance)) -
                                               1)] += 1;
        }
        EXPECT_EQ(lengths, coder.MatchLengthCounts());
        EXPECT_EQ(bitCounts, coder.PositionBitsCounts());
        // Every match of the greedy-lazy parse is what the search at its start found (the
        // optimal parse reports no searches).
        EXPECT_EQ(log.Searches.empty(), coder.OptimalParse());
        if (coder.OptimalParse()) continue;
        for (const TLZ77Token& t : log.Tokens) {
            if (!t.IsMatch()) continue;
            const auto found = log.Searches.find(t.Position);
            ASSERT_NE(found, log.Searches.end()) << t.Position;
            EXPECT_EQ(found->second, std::make_pair(t.Length, t.Distance)) << t.Position;
        }
    }
}

struct TBlockLog : TBlockObserver {
    void OnBlock(const TBlockRecord& block) override { Blocks.push_back(block); }
    std::vector<TBlockRecord> Blocks;
};

Bytes EncodeCompress(const Bytes& data, int threads, std::int32_t blockSize,
                     TBlockObserver* observer) {
    TCompress coder;
    coder.SetThreads(threads);
    coder.SetBlockSize(blockSize);
    coder.SetBlockObserver(observer);
    Fill(coder.InStream(), data);
    coder.Encode();
    return Contents(coder.OutStream());
}

// Every kept form's block stream begins with the mode bits it implies.
std::uint32_t ModeOf(TBlockForm form) {
    switch (form) {
    case TBlockForm::kLZ77:
        return kModeLZ77;
    case TBlockForm::kHuffmanLZ77:
    case TBlockForm::kHuffman:
        return kModeHuffman;
    case TBlockForm::kStored:
        return kModeStored;
    }
    return 3;
}

TEST(BlockObserver, KeepsTheBytesAndDescribesEveryBlockInOrder) {
    // Mixed data gives LZ77 blocks, random bytes stored ones, random 7-bit bytes Huffman ones, and
    // long runs of one byte Huffman-coded LZ77 streams (the tokens repeat, and so do their bytes);
    // a block of four zero bytes is itself an LZ77 stream (the mend).
    Bytes mixed = testing::MakeData(DataKind::Mixed, 150000, 8);
    const Bytes random = testing::MakeData(DataKind::Random, 20000, 9);
    mixed.insert(mixed.end(), random.begin(), random.end());
    const Bytes runs = testing::MakeData(DataKind::Runs, 30000, 2);
    mixed.insert(mixed.end(), runs.begin(), runs.end());
    for (std::uint8_t b : testing::MakeData(DataKind::Random, 20000, 10))
        mixed.push_back(b & 0x7F); // no matches, but 7 bits of entropy: Huffman alone pays
    mixed.insert(mixed.end(), 140000, 'z');
    struct TCase {
        Bytes Data;
        int Threads;
        std::int32_t BlockSize;
    } cases[] = {
        {mixed, 1, 4096},        {mixed, 4, 65536}, {mixed, 0, 65536},
        {{0, 0, 0, 0}, 1, 1024}, {{}, 1, 1024},
    };
    bool forms[4] = {};
    bool mended = false;
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Data.size()) + " bytes, " + std::to_string(c.Threads) +
                     " threads, blocks of " + std::to_string(c.BlockSize));
        TBlockLog log;
        const Bytes stream = EncodeCompress(c.Data, c.Threads, c.BlockSize, &log);
        ASSERT_EQ(stream, EncodeCompress(c.Data, c.Threads, c.BlockSize, nullptr));
        std::int64_t offset = 0;
        std::size_t at = 0;
        for (std::size_t i = 0; i < log.Blocks.size(); ++i) {
            const TBlockRecord& b = log.Blocks[i];
            const TBlockCandidates& k = b.Candidates;
            EXPECT_EQ(b.Index, static_cast<std::int64_t>(i));
            EXPECT_EQ(b.Offset, offset);
            std::int32_t mode;
            const std::int64_t len =
                BlockStreamLength(stream.data() + at, stream.size() - at, mode);
            ASSERT_EQ(len, k.KeptSize) << "block " << i;
            EXPECT_EQ(static_cast<std::uint32_t>(mode), ModeOf(k.Kept)) << "block " << i;
            // The rule: LZ77 first; Huffman on the raw block when LZ77 grows it, else on the
            // LZ77 stream, kept when not larger.
            EXPECT_GT(k.LZ77Size, 0);
            if (k.LZ77Size > b.Size) {
                EXPECT_EQ(k.HuffmanLZ77Size, -1);
                EXPECT_EQ(k.HuffmanSize, k.KeptSize);
            } else {
                EXPECT_EQ(k.HuffmanSize, -1);
                EXPECT_EQ(k.KeptSize, std::min(k.LZ77Size, k.HuffmanLZ77Size));
                EXPECT_EQ(k.Kept == TBlockForm::kLZ77, k.HuffmanLZ77Size > k.LZ77Size);
            }
            forms[static_cast<int>(k.Kept)] = true;
            mended = mended || k.Mended;
            offset += b.Size;
            at += static_cast<std::size_t>(len);
        }
        EXPECT_EQ(offset, static_cast<std::int64_t>(c.Data.size()));
        EXPECT_EQ(at, stream.size());
    }
    EXPECT_TRUE(forms[0] && forms[1] && forms[2] && forms[3])
        << forms[0] << forms[1] << forms[2] << forms[3];
    EXPECT_TRUE(mended);
}

TEST(BlockObserver, HearsTheStreamingEncoderAsTheWholeStreamOne) {
    const Bytes data = testing::MakeData(DataKind::Mixed, 100000, 21);
    TBlockLog whole, streamed;
    const Bytes expected = EncodeCompress(data, 3, 8192, &whole);
    TCompress coder;
    coder.SetThreads(3);
    coder.SetBlockSize(8192);
    coder.SetBlockObserver(&streamed);
    TMemoryStream in, out;
    Fill(in, data);
    TStreamSource source(in);
    TStreamSink sink(out);
    EncodeBlockStream(coder, source, sink);
    EXPECT_EQ(Contents(out), expected);
    ASSERT_EQ(streamed.Blocks.size(), whole.Blocks.size());
    for (std::size_t i = 0; i < whole.Blocks.size(); ++i) {
        EXPECT_EQ(streamed.Blocks[i].Offset, whole.Blocks[i].Offset);
        EXPECT_EQ(streamed.Blocks[i].Candidates.KeptSize, whole.Blocks[i].Candidates.KeptSize);
    }
}

} // namespace
} // namespace cps
