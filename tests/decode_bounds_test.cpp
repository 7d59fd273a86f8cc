// Decoding within bounds: the output limit of THuffman, TSlideDic and TCompress (a stream
// that would give more stops at once, having allocated about the limit), the memory budget of
// the block decoder (the same bytes and errors whatever the budget, hostile blocks decoded one
// at a time), and the bombs under a hard address-space limit.
#include "cps/block_coder.h"
#include "cps/block_stream.h"
#include "cps/common.h"
#include "cps/huffman.h"
#include "cps/slide_dic.h"
#include "support/bombs.h"
#include "support/sanitizers.h"
#include "support/stream_util.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cps {
namespace {

using testing::Bytes;
using testing::Contents;
using testing::DataKind;
using testing::Fill;
using testing::MakeData;

using testing::kAddressSanitizer;

// The address space a bounded run may add to what the test process already maps: far below
// what the bombs would take unbounded.
constexpr rlim_t kAddressSpace = static_cast<rlim_t>(testing::kBombAddressSpace);

// The address space this process maps now, in bytes.
rlim_t MappedNow() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    unsigned long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmSize: %lu kB", &kb) == 1) break;
    std::fclose(f);
    return rlim_t{kb} << 10;
}

// Runs `body` in a child process that may map at most kAddressSpace more than it inherits and
// returns its result (98 for an exception, 100 + the signal that ended it). AddressSanitizer
// reserves terabytes of address space, so there the body runs unbounded in the test itself.
int RunBounded(const std::function<int()>& body) {
    if (kAddressSanitizer) return body();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // One malloc arena: each further one reserves 64 MiB of address space it never uses.
        ::mallopt(M_ARENA_MAX, 1);
        const rlim_t most = MappedNow() + kAddressSpace;
        const struct rlimit limit = {most, most};
        ::setrlimit(RLIMIT_AS, &limit);
        int result = 99;
        try {
            result = body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bounded run: %s\n", e.what());
            result = 98;
        }
        ::_exit(result);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// The bytes of a vector, in pieces of at most 1 MiB.
class TBytesSource : public TByteSource {
public:
    explicit TBytesSource(const Bytes& data) : data_(data) {}
    std::size_t Read(void* buffer, std::size_t count) override {
        const std::size_t n = std::min({count, data_.size() - at_, std::size_t{1} << 20});
        std::memcpy(buffer, data_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    const Bytes& data_;
    std::size_t at_ = 0;
};

// A sink that only counts.
class TCountingSink : public TByteSink {
public:
    void Write(const void*, std::size_t count) override {
        Bytes += static_cast<std::int64_t>(count);
    }
    std::int64_t Bytes = 0;
};

// The outcome of a decode with a limit: the error, whether it was the limit, what OutStream
// kept.
struct TLimited {
    std::string Error;
    bool AtLimit = false;
    Bytes Output;
};

template <class Coder>
TLimited DecodeWithLimit(Coder& coder, const Bytes& stream, std::int64_t limit) {
    TLimited r;
    Fill(coder.InStream(), stream);
    coder.SetDecodeLimit(limit);
    try {
        coder.Decode();
    } catch (const EDecodeLimit& e) {
        r.Error = e.Message();
        r.AtLimit = true;
    } catch (const Exception& e) {
        r.Error = e.Message();
    }
    r.Output = Contents(coder.OutStream());
    return r;
}

// Every coder stops exactly past its limit: the limit itself is accepted, one byte less is
// "Can not decode", and what OutStream keeps never exceeds the limit (for the block coder it is
// the blocks before the one that passed it).
TEST(DecodeLimitTest, EveryCoderStopsJustPastItsLimit) {
    const Bytes text = MakeData(DataKind::Text, 50000, 1);
    const Bytes random = MakeData(DataKind::Random, 3000, 2);
    auto encoded = [](auto& coder, const Bytes& input) {
        return testing::EncodeBytes(coder, input);
    };
    THuffman huffman;
    TSlideDic slideDic;
    struct TCase {
        const char* What;
        std::function<TLimited(std::int64_t)> Decode;
        std::int64_t Size;
    };
    THuffman huffmanCoder;
    const Bytes huffmanCoded = encoded(huffmanCoder, text);
    const Bytes huffmanStored = encoded(huffmanCoder, random);
    TSlideDic lz77Coder;
    const Bytes lz77Coded = encoded(lz77Coder, text);
    const Bytes lz77Stored = encoded(lz77Coder, random);
    TCompress blockCoder;
    blockCoder.SetBlockSize(4096);
    const Bytes blocks = encoded(blockCoder, text);
    auto blockCase = [&](int threads, std::int64_t budget) {
        return [&, threads, budget](std::int64_t l) {
            TCompress c;
            c.SetThreads(threads);
            c.SetDecodeBudget(budget);
            return DecodeWithLimit(c, blocks, l);
        };
    };
    const std::vector<TCase> cases = {
        {"huffman coded", [&](std::int64_t l) { return DecodeWithLimit(huffman, huffmanCoded, l); },
         50000},
        {"huffman stored",
         [&](std::int64_t l) { return DecodeWithLimit(huffman, huffmanStored, l); }, 3000},
        {"lz77 coded", [&](std::int64_t l) { return DecodeWithLimit(slideDic, lz77Coded, l); },
         50000},
        {"lz77 stored", [&](std::int64_t l) { return DecodeWithLimit(slideDic, lz77Stored, l); },
         3000},
        {"blocks, 1 thread", blockCase(1, kDefaultDecodeBudget), 50000},
        {"blocks, 4 threads", blockCase(4, kDefaultDecodeBudget), 50000},
        {"blocks, no budget", blockCase(4, 0), 50000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const TLimited exact = c.Decode(c.Size);
        EXPECT_EQ(exact.Error, "");
        EXPECT_EQ(exact.Output.size(), static_cast<std::size_t>(c.Size));
        for (std::int64_t limit : {c.Size - 1, std::int64_t{0}, c.Size / 2 + 1}) {
            SCOPED_TRACE(limit);
            const TLimited cut = c.Decode(limit);
            EXPECT_EQ(cut.Error, kCanNotDecode);
            EXPECT_TRUE(cut.AtLimit);
            EXPECT_LE(cut.Output.size(), static_cast<std::size_t>(limit));
            EXPECT_TRUE(std::equal(cut.Output.begin(), cut.Output.end(), exact.Output.begin()));
        }
    }
    // The limit is a setting: Clear keeps it, a negative value is ignored.
    huffman.SetDecodeLimit(7);
    huffman.SetDecodeLimit(-1);
    huffman.Clear();
    EXPECT_EQ(huffman.DecodeLimit(), 7);
}

// Bombs with a small limit stop at once, within about the limit, whatever the budget.
TEST(DecodeLimitTest, BombsStopWithinTheirLimit) {
    const std::int64_t most = kAddressSanitizer ? kMaxDataBytes / 8 : kMaxDataBytes;
    const Bytes lz77 = testing::LZ77RunsBomb(most);
    const Bytes huffman = testing::HuffmanRunsBomb(most / 8);
    const Bytes nested = testing::NestedBomb(most);
    const std::int64_t limit = 1 << 20;
    for (const Bytes* bomb : {&lz77, &huffman, &nested}) {
        for (int threads : {1, 4}) {
            SCOPED_TRACE(threads);
            const Bytes stream = testing::RepeatBlocks(*bomb, 3);
            const int result = RunBounded([&] {
                TCompress c;
                c.SetThreads(threads);
                const TLimited r = DecodeWithLimit(c, stream, limit);
                return r.AtLimit && r.Output.size() <= static_cast<std::size_t>(limit) ? 0 : 1;
            });
            EXPECT_EQ(result, 0);
        }
    }
    TSlideDic slideDic;
    EXPECT_TRUE(DecodeWithLimit(slideDic, lz77, limit).AtLimit);
    THuffman coder;
    EXPECT_TRUE(DecodeWithLimit(coder, huffman, limit).AtLimit);
}

// The bombs themselves are sound streams: without a limit they decode to what they claim.
TEST(DecodeLimitTest, BombsAreValidStreams) {
    for (std::int64_t n : {1, 2, 256, 257, 1000, 70001}) {
        SCOPED_TRACE(n);
        TCompress c;
        const Bytes zeros(static_cast<std::size_t>(n), 0);
        EXPECT_EQ(testing::DecodeBytes(c, testing::LZ77RunsBomb(n)), zeros);
        EXPECT_EQ(testing::DecodeBytes(c, testing::HuffmanRunsBomb(n)), zeros);
        EXPECT_EQ(testing::DecodeBytes(c, testing::NestedBomb(n)), zeros);
    }
}

// ---- the budget -------------------------------------------------------------------------

// A stream of ordinary blocks around hostile ones, some of which fail: every budget and thread
// count gives the bytes and the error of the plain sequential decode.
TEST(DecodeBudgetTest, AnyBudgetGivesTheSequentialBytesAndErrors) {
    TCompress encoder;
    encoder.SetBlockSize(8192);
    const Bytes ordinary = testing::EncodeBytes(encoder, MakeData(DataKind::Mixed, 100000, 3));
    const Bytes big = testing::LZ77RunsBomb(3 << 20); // larger than any encoder's block
    Bytes failing = testing::LZ77RunsBomb(5000);
    failing[failing.size() - 1] ^= 0x80; // the distance code of the last match becomes invalid
    struct TCase {
        const char* What;
        Bytes Stream;
    };
    auto join = [](std::initializer_list<const Bytes*> parts) {
        Bytes out;
        for (const Bytes* p : parts) out.insert(out.end(), p->begin(), p->end());
        return out;
    };
    const Bytes stray = {1, 2};
    const std::vector<TCase> cases = {
        {"ordinary", ordinary},
        {"big in the middle", join({&ordinary, &big, &ordinary})},
        {"big first and last", join({&big, &ordinary, &big})},
        {"failing after big", join({&ordinary, &big, &failing, &ordinary})},
        {"stray bytes after big", join({&big, &stray})},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TCompress plain;
        plain.SetThreads(1);
        const testing::TDecodeOutcome expected = testing::TryDecode(plain, c.Stream);
        for (std::int64_t budget : {std::int64_t{0}, std::int64_t{100000}, kDefaultDecodeBudget}) {
            for (int threads : {1, 3}) {
                SCOPED_TRACE(::testing::Message() << "budget " << budget << " threads " << threads);
                TCompress c2;
                c2.SetThreads(threads);
                c2.SetDecodeBudget(budget);
                const testing::TDecodeOutcome got = testing::TryDecode(c2, c.Stream);
                EXPECT_EQ(got.Error, expected.Error);
                EXPECT_TRUE(got.Output == expected.Output);
            }
        }
    }
}

// Blocks that each decode to far more than any encoder writes: streaming holds one at a time,
// so they pass through an address space that could not hold two of them (the block decoder
// used to hold a block twice, and up to 2 x threads + 2 of them).
TEST(DecodeBudgetTest, HostileBlocksPassThroughOneAtATime) {
    const std::int64_t each = (std::int64_t{96} << 20) / (kAddressSanitizer ? 8 : 1);
    const struct {
        const char* What;
        Bytes Block;
        std::int64_t Decoded;
        std::vector<int> Threads;
    } bombs[] = {{"lz77", testing::LZ77RunsBomb(each), each, {1, 4}},
                 {"huffman", testing::HuffmanRunsBomb(each / 2), each / 2, {4}},
                 {"nested", testing::NestedBomb(each), each, {4}}};
    for (const auto& bomb : bombs) {
        const Bytes stream = testing::RepeatBlocks(bomb.Block, 3);
        for (int threads : bomb.Threads) {
            SCOPED_TRACE(::testing::Message() << bomb.What << ", threads " << threads);
            const int result = RunBounded([&] {
                TCompress c;
                c.SetThreads(threads);
                TBytesSource in(stream);
                TCountingSink out;
                DecodeBlockStream(c, in, out);
                return out.Bytes == 3 * bomb.Decoded ? 0 : 1;
            });
            EXPECT_EQ(result, 0);
        }
    }
}

} // namespace
} // namespace cps
