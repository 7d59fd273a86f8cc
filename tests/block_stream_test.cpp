// The streaming block drivers: the same bytes as the whole-stream Encode and Decode whatever
// the chunks a source delivers and whatever the thread count, the same errors at the same
// place, headers parsed from bytes exactly as BlockInfo parses them, and the file-descriptor
// source and sink.
#include "compress/test_seams.h"
#include "cps/block_coder.h"
#include "cps/block_stream.h"
#include "cps/common.h"
#include "support/bombs.h"
#include "support/sanitizers.h"
#include "support/stream_util.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace cps {
namespace {

using testing::Bytes;
using testing::Contents;
using testing::DataKind;
using testing::Fill;
using testing::FromHex;
using testing::MakeData;
using testing::Rng;
using testing::TDecodeOutcome;
using testing::TryDecode;

constexpr int kScale = testing::kSanitizerScale;

// A source that hands out its bytes in chunks of random size, as a pipe does.
class TChunkedSource : public TByteSource {
public:
    // Keeps a reference, so the bytes must outlive the source. The seed fixes the chunk sizes,
    // which makes a failing run repeatable.
    TChunkedSource(const Bytes& data, std::uint64_t seed) : data_(data), rng_(seed) {}
    std::size_t Read(void* buffer, std::size_t count) override {
        const std::size_t left = data_.size() - at_;
        // The added 1 keeps a chunk from being empty while bytes are left, so for a nonzero count
        // a return of 0 means the end of the input.
        std::size_t n = std::min<std::size_t>({count, left, 1 + rng_.Below(5000)});
        // An empty vector's data() may be null, which memcpy does not allow even for zero bytes.
        if (n > 0) std::memcpy(buffer, data_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    const Bytes& data_;
    std::size_t at_ = 0;
    Rng rng_;
};

class TVectorSink : public TByteSink {
public:
    void Write(const void* buffer, std::size_t count) override {
        const auto* p = static_cast<const std::uint8_t*>(buffer);
        Data.insert(Data.end(), p, p + count);
    }
    Bytes Data;
};

// A sink that fails after taking `limit` bytes, like a full disk.
class TFailingSink : public TByteSink {
public:
    explicit TFailingSink(std::size_t limit) : limit_(limit) {}
    void Write(const void*, std::size_t count) override {
        // Checked before counting, so a refused write leaves the total unchanged. With a limit of
        // 5000 and 4000 taken, 1000 more still fits and 1001 throws.
        if (taken_ + count > limit_) throw EWriteError("disk full");
        taken_ += count;
    }

private:
    std::size_t limit_;
    std::size_t taken_ = 0;
};

// Turns an Exception into its message and keeps whatever reached the sink before it, so a failed
// run can be compared with TryDecode on both error and partial output. The byte counts are checked
// only when decoding succeeds.
TDecodeOutcome StreamDecode(TCompress& c, const Bytes& stream, std::uint64_t seed) {
    TDecodeOutcome o;
    TChunkedSource in(stream, seed);
    TVectorSink out;
    try {
        const TBlockRunResult r = DecodeBlockStream(c, in, out);
        EXPECT_EQ(r.BytesOut, static_cast<std::int64_t>(out.Data.size()));
        EXPECT_EQ(r.BytesIn, static_cast<std::int64_t>(stream.size()));
    } catch (const Exception& e) {
        o.Error = e.Message();
    }
    o.Output = out.Data;
    return o;
}

TEST(BlockStreamTest, StreamingEncodeEqualsWholeEncodeAtEveryBoundary) {
    const std::int32_t b = 1024;
    // Sizes just below, on and just above multiples of the block size, such as 1023, 1024 and
    // 1025, where deciding which block is the last is easiest to get wrong.
    std::vector<std::size_t> sizes = {0,         1,     4,         b - 1, b,         b + 1,
                                      2 * b - 1, 2 * b, 2 * b + 1, 3 * b, 3 * b + 7, 5 * b - 1};
    sizes.push_back(static_cast<std::size_t>(200 * b / kScale));
    int seed = 0;
    for (std::size_t size : sizes) {
        for (DataKind kind : {DataKind::Text, DataKind::Random, DataKind::Runs}) {
            // Each size and kind gets its own seed, while both thread counts below share one input
            // and one expected result.
            const Bytes input = MakeData(kind, size, static_cast<std::uint64_t>(++seed));
            TCompress whole;
            whole.SetBlockSize(b);
            Fill(whole.InStream(), input);
            whole.Encode();
            const Bytes expected = Contents(whole.OutStream());
            for (int threads : {1, 3}) {
                SCOPED_TRACE(::testing::Message() << testing::DataKindName(kind) << " size " << size
                                                  << " threads " << threads);
                TCompress c;
                c.SetBlockSize(b);
                c.SetThreads(threads);
                TChunkedSource in(input, static_cast<std::uint64_t>(seed));
                TVectorSink out;
                const TBlockRunResult r = EncodeBlockStream(c, in, out);
                EXPECT_EQ(out.Data, expected);
                EXPECT_EQ(r.BytesIn, static_cast<std::int64_t>(size));
                EXPECT_EQ(r.BytesOut, static_cast<std::int64_t>(expected.size()));
                // The last block ran on the owner's coders, as in the whole-stream run.
                EXPECT_EQ(Contents(c.SlideDic().InStream()), Contents(whole.SlideDic().InStream()));
                EXPECT_EQ(Contents(c.Huffman().OutStream()), Contents(whole.Huffman().OutStream()));

                // Another seed gives the decoder different chunk boundaries from the encoder's.
                // The coder streams are compared before this point because decoding reuses the
                // same object.
                TChunkedSource back(out.Data, static_cast<std::uint64_t>(seed) + 1);
                TVectorSink decoded;
                DecodeBlockStream(c, back, decoded);
                EXPECT_EQ(decoded.Data, input);
            }
        }
    }
}

TEST(BlockStreamTest, StreamingDecodeFailsLikeWholeDecode) {
    TCompress c;
    c.SetBlockSize(1024);
    // 6000 bytes make six blocks, the last of 880 bytes, so damage can fall after blocks that
    // decode correctly.
    const Bytes text = MakeData(DataKind::Text, 6000, 2);
    Fill(c.InStream(), text);
    c.Encode();
    const Bytes good = Contents(c.OutStream());
    std::vector<Bytes> streams = {
        {},
        FromHex("00"),
        FromHex("03 00 00 00"),
        FromHex("01 00 00 00 00"),          // a mode 1 header cut inside its fields
        FromHex("02 00 00 00"),             // a mode 2 header cut inside its fields
        FromHex("FC FF FF FF 00 00 00 00"), // claims 2^30 - 1 + 4 bytes
    };
    for (std::size_t cut = 1; cut < good.size(); cut += 97) {
        streams.push_back(Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
        Bytes extra = good;
        // Appends 0 to 3 zero bytes. The cuts 1, 98, 195 and 292 give 1, 2, 3 and 0, so every
        // fourth of these streams is the intact one.
        extra.resize(good.size() + cut % 4, 0);
        streams.push_back(extra);
        Bytes flipped = good;
        flipped[cut] ^= 0x10;
        streams.push_back(flipped);
    }
    Rng rng(5);
    for (std::size_t i = 0; i < streams.size(); ++i) {
        SCOPED_TRACE(i);
        // The same object decodes every stream, so an earlier failure must not affect a later
        // result.
        const TDecodeOutcome want = TryDecode(c, streams[i]);
        for (int threads : {1, 4}) {
            c.SetThreads(threads);
            const TDecodeOutcome got = StreamDecode(c, streams[i], rng.Next());
            EXPECT_EQ(got.Error, want.Error) << threads;
            EXPECT_EQ(got.Output, want.Output) << threads;
        }
    }
}

// With no backup delay the writer decodes every block it waits for a second time, racing the
// worker that has it: the bytes, errors and partial outputs stay those of one thread, for good
// and damaged streams, over blocks too big for a worker (decoded alone) and blocks that fail.
TEST(BlockStreamTest, BackedUpBlocksGiveTheSequentialResult) {
    SetDecodeBackupDelay(std::chrono::microseconds(0));
    TCompress encoder;
    encoder.SetBlockSize(1024);
    const Bytes small = testing::EncodeBytes(encoder, MakeData(DataKind::Mixed, 200000, 8));
    // A few large blocks: the workers are still at them when the writer comes to wait.
    encoder.SetBlockSize(65536);
    const Bytes good = testing::EncodeBytes(encoder, MakeData(DataKind::Text, 400000, 9));
    const Bytes big = testing::LZ77RunsBomb(3 << 20); // larger than a worker may give
    Bytes failing = testing::LZ77RunsBomb(5000);
    failing[failing.size() - 1] ^= 0x80; // the last match's distance becomes invalid
    auto join = [](std::initializer_list<const Bytes*> parts) {
        Bytes out;
        for (const Bytes* p : parts) out.insert(out.end(), p->begin(), p->end());
        return out;
    };
    std::vector<Bytes> streams = {small, good, join({&good, &big, &small}),
                                  join({&small, &failing, &good})};
    for (std::size_t at = 7; at < good.size(); at += good.size() / 5) {
        Bytes flipped = good;
        flipped[at] ^= 0x04;
        streams.push_back(flipped);
        streams.push_back(Bytes(good.begin(), good.begin() + static_cast<long>(at)));
    }
    Rng rng(11);
    // Whether the writer finds a block still on its worker is up to the system: two rounds.
    for (std::size_t i = 0; i < 2 * streams.size(); ++i) {
        SCOPED_TRACE(i);
        TCompress plain;
        plain.SetThreads(1);
        const Bytes& stream = streams[i % streams.size()];
        const TDecodeOutcome want = TryDecode(plain, stream);
        for (int threads : {2, 8}) {
            TCompress c;
            c.SetThreads(threads);
            const TDecodeOutcome whole = TryDecode(c, stream);
            EXPECT_EQ(whole.Error, want.Error) << threads;
            EXPECT_TRUE(whole.Output == want.Output) << threads;
            const TDecodeOutcome streamed = StreamDecode(c, stream, rng.Next());
            EXPECT_EQ(streamed.Error, want.Error) << threads;
            EXPECT_TRUE(streamed.Output == want.Output) << threads;
        }
    }
    SetDecodeBackupDelay(std::chrono::milliseconds(1));
}

TEST(BlockStreamTest, HeaderLengthFromBytesEqualsBlockInfo) {
    Rng rng(9);
    TCompress c;
    for (int i = 0; i < 20000 / kScale; ++i) {
        // Headers of every mode with small DataBytes, so that some lengths fit.
        Bytes bytes(4 + rng.Below(700));
        for (auto& v : bytes) v = static_cast<std::uint8_t>(rng.Next());
        // The low two bits of byte 0 are the mode and the 30 bits above them the length. Limiting
        // byte 1 to 0..2 and clearing bytes 2 and 3 keeps DataBytes at 191 or less: FF 02 00 00 is
        // 0x2FF, mode 3 with 191.
        bytes[1] = static_cast<std::uint8_t>(rng.Below(3));
        bytes[2] = bytes[3] = 0;
        // About a third of the inputs end up 0 to 6 bytes long, covering empty and cut headers.
        // This has to follow the writes above, which need at least four bytes.
        if (rng.Below(3) == 0) bytes.resize(rng.Below(7));
        TBitStream s;
        s.SetLowBitFirst(true);
        Fill(s, bytes);
        // Left unset, so the comparison of modes below relies on both functions storing one even
        // when the header is too short.
        std::int32_t modeA, modeB;
        const std::int32_t a = c.BlockInfo(s, modeA);
        const std::int64_t b = BlockStreamLength(bytes.data(), bytes.size(), modeB);
        ASSERT_EQ(a, b) << testing::ToHex(bytes);
        ASSERT_EQ(modeA, modeB);
        // A length that matches the buffer is not enough: modes 1 and 3 must be refused even then.
        ASSERT_EQ(IsWholeLZ77Stream(bytes.data(), bytes.size()),
                  (modeA == 0 || modeA == 2) && a == static_cast<std::int64_t>(bytes.size()));
    }
}

TEST(BlockStreamTest, SinkFailureEndsTheRunWithItsError) {
    // 100000 bytes make 98 blocks, the last of 672 bytes. The sink's own exception type must reach
    // the caller with one thread and with four.
    const Bytes input = MakeData(DataKind::Text, 100000, 3);
    for (int threads : {1, 4}) {
        TCompress c;
        c.SetBlockSize(1024);
        c.SetThreads(threads);
        TChunkedSource in(input, 1);
        TFailingSink out(5000);
        EXPECT_THROW(EncodeBlockStream(c, in, out), EWriteError) << threads;
    }
}

TEST(BlockStreamTest, FileDescriptorsCarryTheStreamBothWays) {
    // mkstemp replaces the X's in place, so the names must be writable arrays; unlink later uses
    // the resulting names.
    char inName[] = "/tmp/cps_block_stream_in_XXXXXX";
    char midName[] = "/tmp/cps_block_stream_mid_XXXXXX";
    const int inFd = mkstemp(inName);
    const int midFd = mkstemp(midName);
    ASSERT_GE(inFd, 0);
    ASSERT_GE(midFd, 0);
    const Bytes input = MakeData(DataKind::Mixed, 300000 / kScale, 4);
    ASSERT_EQ(write(inFd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    // Writing left the offset at the end of the file, where the source would see an empty input.
    // The middle file is rewound for the same reason before decoding.
    lseek(inFd, 0, SEEK_SET);

    TCompress c;
    c.SetBlockSize(4096);
    TFdSource in(inFd, inName);
    TFdSink mid(midFd, midName);
    const TBlockRunResult enc = EncodeBlockStream(c, in, mid);
    EXPECT_EQ(enc.BytesIn, static_cast<std::int64_t>(input.size()));
    lseek(midFd, 0, SEEK_SET);

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // With no reader left, a write to the other end fails with EPIPE.
    close(pipeFds[0]);
    TFdSource midIn(midFd, midName);
    TVectorSink out;
    const TBlockRunResult dec = DecodeBlockStream(c, midIn, out);
    EXPECT_EQ(dec.BytesIn, enc.BytesOut);
    EXPECT_EQ(out.Data, input);

    TFdSink closed(pipeFds[1], "a closed pipe");
    // Must come before the write, since the default action of SIGPIPE would end the test process
    // instead of letting write return an error. The setting stays in force for the rest of the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    EXPECT_THROW(closed.Write("x", 1), EWriteError);
    close(pipeFds[1]);
    // Reading descriptor -1 fails with EBADF, which must surface as an exception and not pass for
    // the end of the input.
    TFdSource bad(-1, "no file");
    char byte;
    EXPECT_THROW(bad.Read(&byte, 1), Exception);
    close(inFd);
    close(midFd);
    unlink(inName);
    unlink(midName);
}

} // namespace
} // namespace cps
