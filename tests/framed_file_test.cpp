// Framed files: the worked example byte for byte, round trips of every coder whose payload is
// the coder's bare stream, concatenated frames, frames that are sound but not ours (unknown
// version, coder, flags), and damage: every truncation and every single bit flip of small
// frames is refused with EFrameError.
#include "cps/block_coder.h"
#include "cps/crc32.h"
#include "cps/framed_file.h"
#include "cps/huffman.h"
#include "cps/progress.h"
#include "cps/slide_dic.h"
#include "support/stream_util.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace cps {
namespace {

using testing::Bytes;
using testing::DataKind;
using testing::FromHex;
using testing::MakeData;

class TBytesSource : public TByteSource {
public:
    // Hands out at most `chunk` bytes per read, as a pipe may.
    explicit TBytesSource(const Bytes& bytes, std::size_t chunk = SIZE_MAX)
        : bytes_(bytes), chunk_(chunk) {}
    std::size_t Read(void* buffer, std::size_t count) override {
        const std::size_t n = std::min({count, chunk_, bytes_.size() - pos_});
        if (n > 0) std::memcpy(buffer, bytes_.data() + pos_, n);
        pos_ += n;
        return n;
    }

private:
    const Bytes& bytes_;
    std::size_t chunk_;
    std::size_t pos_ = 0;
};

class TBytesSink : public TByteSink {
public:
    void Write(const void* buffer, std::size_t count) override {
        const auto* p = static_cast<const std::uint8_t*>(buffer);
        Bytes.insert(Bytes.end(), p, p + count);
    }
    testing::Bytes Bytes;
};

TFrameHeader HeaderFor(TFrameCoder coder) {
    TFrameHeader h;
    h.Coder = coder;
    h.HasTime = true;
    h.TimeSeconds = 1700000000;
    h.TimeNanoseconds = 123456789;
    h.HasMode = true;
    h.Mode = 0640;
    h.HasName = true;
    h.Name = "notes.txt";
    return h;
}

Bytes Encode(const TFrameHeader& header, const Bytes& input, int blockSize = 65536) {
    TCompress settings;
    settings.SetBlockSize(blockSize);
    TBytesSource in(input);
    TBytesSink out;
    const TFrameInfo info = EncodeFrame(header, settings, in, out);
    EXPECT_EQ(info.FrameBytes, out.Bytes.size());
    EXPECT_EQ(info.Trailer.Size, input.size());
    return out.Bytes;
}

struct TDecoded {
    Bytes Out;
    std::vector<TFrameInfo> Frames;
    std::optional<TFrameErrorKind> Error;
};

TDecoded Decode(const Bytes& file, std::size_t chunk = SIZE_MAX) {
    TDecoded d;
    TBytesSource in(file, chunk);
    TBytesSink out;
    try {
        d.Frames = DecodeFrames(in, out, 1);
    } catch (const EFrameError& e) {
        d.Error = e.Kind();
    }
    d.Out = out.Bytes;
    return d;
}

// The bare stream the coder writes for `input` with default settings.
Bytes Bare(TFrameCoder coder, const Bytes& input) {
    THuffman huffman;
    TSlideDic slideDic;
    TCompress compress;
    switch (coder) {
    case TFrameCoder::Huffman:
        return testing::EncodeBytes(huffman, input);
    case TFrameCoder::LZ77:
        return testing::EncodeBytes(slideDic, input);
    case TFrameCoder::LZ77Huffman:
        return testing::EncodeBytes(huffman, testing::EncodeBytes(slideDic, input));
    case TFrameCoder::HuffmanLZ77:
        return testing::EncodeBytes(slideDic, testing::EncodeBytes(huffman, input));
    case TFrameCoder::Compress:
        break;
    }
    return testing::EncodeBytes(compress, input);
}

constexpr TFrameCoder kCoders[] = {TFrameCoder::Huffman, TFrameCoder::LZ77,
                                   TFrameCoder::LZ77Huffman, TFrameCoder::HuffmanLZ77,
                                   TFrameCoder::Compress};

TEST(FramedFile, WorkedExample) {
    TFrameHeader h;
    h.Coder = TFrameCoder::Huffman;
    h.HasTime = true;
    h.TimeSeconds = 1700000000; // 2023-11-14 22:13:20 UTC
    h.HasMode = true;
    h.Mode = 0644;
    h.HasName = true;
    h.Name = "a.txt";
    const Bytes expected = FromHex("8F 43 50 53  01  01  07  00" // magic, version, coder, flags
                                   "00 F1 53 65 00 00 00 00"     // seconds
                                   "00 00 00 00  A4 01  05 00"   // nanoseconds, mode, N
                                   "61 2E 74 78 74  84 AC 58 F8" // "a.txt", header CRC-32
                                   "04 00 00 00 41"              // payload: stored "A"
                                   "8F 45 4E 44"                 // trailer: magic,
                                   "01 00 00 00 00 00 00 00"     // size,
                                   "8B 9E D9 D3  DB 20 79 32");  // CRC-32 of "A", of the payload
    EXPECT_EQ(testing::ToHex(Encode(h, {0x41})), testing::ToHex(expected));

    const TDecoded d = Decode(expected);
    ASSERT_FALSE(d.Error);
    EXPECT_EQ(d.Out, Bytes{0x41});
    ASSERT_EQ(d.Frames.size(), 1u);
    const TFrameInfo& f = d.Frames[0];
    EXPECT_EQ(f.Header.Name, "a.txt");
    EXPECT_EQ(f.Header.Mode, 0644u);
    EXPECT_EQ(f.Header.TimeSeconds, 1700000000);
    EXPECT_EQ(f.Trailer.Crc, 0xD3D99E8Bu);
    EXPECT_EQ(f.Trailer.PayloadCrc, 0x327920DBu);
    EXPECT_EQ(f.FrameBytes, expected.size());
    EXPECT_EQ(f.PayloadBytes, 5u);
}

TEST(FramedFile, EveryCoderRoundTripsWithItsBareStreamAsPayload) {
    for (TFrameCoder coder : kCoders) {
        for (DataKind kind : {DataKind::Text, DataKind::Random, DataKind::Runs}) {
            for (std::size_t size : {0u, 1u, 5000u, 140000u}) {
                // One large input, for a payload of several blocks at the default block size.
                if (size > 5000 && (coder != TFrameCoder::Compress || kind != DataKind::Text)) {
                    continue;
                }
                SCOPED_TRACE(std::string(FrameCoderName(coder)) + " " +
                             testing::DataKindName(kind) + " " + std::to_string(size));
                const Bytes input = MakeData(kind, size, size + 11);
                TFrameHeader h = HeaderFor(coder);
                h.HasName = size % 2 == 0; // with and without the optional fields
                h.HasTime = size % 2 == 0;
                const Bytes file = Encode(h, input);
                const std::size_t headerSize = FrameHeaderBytes(h).size();
                const Bytes payload(file.begin() + static_cast<std::ptrdiff_t>(headerSize),
                                    file.end() - kFrameTrailerSize);
                EXPECT_EQ(payload, Bare(coder, input));
                const TDecoded d = Decode(file, 7); // short reads across every boundary
                ASSERT_FALSE(d.Error);
                EXPECT_EQ(d.Out, input);
                ASSERT_EQ(d.Frames.size(), 1u);
                EXPECT_EQ(d.Frames[0].Header.HasName, h.HasName);
                EXPECT_EQ(d.Frames[0].Header.Coder, coder);
                EXPECT_EQ(d.Frames[0].PayloadBytes, payload.size());
            }
        }
    }
}

TEST(FramedFile, ConcatenatedFramesDecodeToTheConcatenation) {
    const Bytes a = MakeData(DataKind::Text, 3000, 1);
    const Bytes b = MakeData(DataKind::Runs, 2000, 2);
    Bytes file = Encode(HeaderFor(TFrameCoder::Compress), a, 1024);
    const Bytes second = Encode(HeaderFor(TFrameCoder::LZ77Huffman), b);
    file.insert(file.end(), second.begin(), second.end());
    const TDecoded d = Decode(file);
    ASSERT_FALSE(d.Error);
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    EXPECT_EQ(d.Out, both);
    ASSERT_EQ(d.Frames.size(), 2u);
    EXPECT_EQ(d.Frames[1].Header.Coder, TFrameCoder::LZ77Huffman);

    const struct {
        const char* What;
        Bytes Tail;
    } junk[] = {{"a zero byte", {0}},
                {"a bare stream", Bare(TFrameCoder::Huffman, b)},
                {"part of a magic", {0x8F, 0x43}}};
    for (const auto& j : junk) {
        SCOPED_TRACE(j.What);
        Bytes bad = file;
        bad.insert(bad.end(), j.Tail.begin(), j.Tail.end());
        EXPECT_EQ(Decode(bad).Error, TFrameErrorKind::Damaged);
    }
}

TEST(FramedFile, WhatIsNoFrameIsToldApart) {
    EXPECT_EQ(Decode({}).Error, TFrameErrorKind::NotFramed);
    for (TFrameCoder coder : kCoders) {
        EXPECT_EQ(Decode(Bare(coder, MakeData(DataKind::Text, 100, 3))).Error,
                  TFrameErrorKind::NotFramed);
    }
}

// A sound header (CRC recomputed) with one field changed, as a newer or foreign writer makes it.
Bytes WithHeaderByte(Bytes file, std::size_t nameLength, std::size_t at, std::uint8_t value) {
    file[at] = value;
    const std::size_t crcAt = kFrameFixedHeaderSize + nameLength;
    const std::uint32_t crc = Crc32(file.data(), crcAt);
    for (int i = 0; i < 4; ++i) file[crcAt + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    return file;
}

TEST(FramedFile, SoundHeadersThisReaderDoesNotKnowSaySo) {
    const TFrameHeader h = HeaderFor(TFrameCoder::Huffman);
    const Bytes file = Encode(h, MakeData(DataKind::Text, 200, 4));
    const std::size_t n = h.Name.size();
    const struct {
        std::size_t At;
        std::uint8_t Value;
        TFrameErrorKind Kind;
    } cases[] = {
        {4, 2, TFrameErrorKind::UnknownVersion}, {5, 0, TFrameErrorKind::UnknownCoder},
        {5, 6, TFrameErrorKind::UnknownCoder},   {6, 0x0F, TFrameErrorKind::UnknownFlags},
        {7, 1, TFrameErrorKind::UnknownFlags},   {21, 0x02, TFrameErrorKind::Damaged}, // mode
        {24, '/', TFrameErrorKind::Damaged}, // a name with a folder in it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.At);
        Bytes bad = WithHeaderByte(file, n, c.At, c.Value);
        EXPECT_EQ(Decode(bad).Error, c.Kind);
    }
    // The same version byte without a sound CRC is damage, not a newer writer.
    Bytes flipped = file;
    flipped[4] = 2;
    EXPECT_EQ(Decode(flipped).Error, TFrameErrorKind::Damaged);
    TFrameHeader badName = h;
    badName.Name = "../x";
    EXPECT_THROW(FrameHeaderBytes(badName), std::invalid_argument);
}

// The settings' observer hears of the whole-stream coders too, each of a chained pair as its
// half, so a front end's progress moves while they run; the bytes are the same as without. The
// decoder's observer alike.
TEST(FramedFile, WholeStreamCodersReportProgressThroughTheSettings) {
    struct TRecorder : TProgressObserver {
        std::vector<std::pair<std::int64_t, std::int64_t>> Reports;
        void OnProgress(std::int64_t done, std::int64_t total) override {
            Reports.emplace_back(done, total);
        }
        bool CancelRequested() override { return false; }
    };
    const auto chained = [](TFrameCoder c) {
        return c == TFrameCoder::LZ77Huffman || c == TFrameCoder::HuffmanLZ77;
    };
    const Bytes input = MakeData(DataKind::Text, 3 * kProgressStep, 8);
    for (const TFrameCoder coder : {TFrameCoder::LZ77, TFrameCoder::Huffman,
                                    TFrameCoder::LZ77Huffman, TFrameCoder::HuffmanLZ77}) {
        SCOPED_TRACE(FrameCoderName(coder));
        const TFrameHeader h = HeaderFor(coder);
        TCompress settings;
        TRecorder recorder;
        settings.SetObserver(&recorder);
        TBytesSource in(input);
        TBytesSink out;
        EncodeFrame(h, settings, in, out);
        EXPECT_EQ(out.Bytes, Encode(h, input));
        // And decoding it, through the observer given.
        TRecorder decoding;
        TBytesSource frame(out.Bytes);
        TBytesSink back;
        DecodeFrames(frame, back, 1, {}, &decoding);
        EXPECT_EQ(back.Bytes, input);
        ASSERT_FALSE(decoding.Reports.empty());
        for (const auto& [done, total] : decoding.Reports) {
            EXPECT_EQ(total, std::int64_t{chained(coder) ? 2 : 1} << 20);
            EXPECT_LE(done, total);
        }
        ASSERT_GE(recorder.Reports.size(), 2u);
        const bool isChained = chained(coder);
        // One scale for the whole run: a chained pair's second coder goes on from the half.
        const std::int64_t scale = std::int64_t{isChained ? 2 : 1} << 20;
        for (std::size_t i = 0; i < recorder.Reports.size(); ++i) {
            EXPECT_EQ(recorder.Reports[i].second, scale);
            if (i > 0) {
                EXPECT_GE(recorder.Reports[i].first, recorder.Reports[i - 1].first);
            }
        }
    }
}

// Every cut and every single bit flip of a small file of each payload shape (several block
// streams; one chained stream) is refused as a frame error, never decoded as a success and
// never escaping as anything else.
TEST(FramedFile, EveryTruncationAndEveryBitFlipIsRefused) {
    const struct {
        TFrameCoder Coder;
        Bytes Input;
    } files[] = {{TFrameCoder::Compress, MakeData(DataKind::Text, 2100, 5)},
                 {TFrameCoder::LZ77Huffman, MakeData(DataKind::Mixed, 400, 6)}};
    for (const auto& f : files) {
        SCOPED_TRACE(FrameCoderName(f.Coder));
        const Bytes file = Encode(HeaderFor(f.Coder), f.Input, 1024);
        ASSERT_FALSE(Decode(file).Error);
        for (std::size_t cut = 0; cut < file.size(); ++cut) {
            const Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
            const TDecoded d = Decode(part);
            ASSERT_TRUE(d.Error) << "cut at " << cut;
            EXPECT_EQ(*d.Error, cut == 0 ? TFrameErrorKind::NotFramed : TFrameErrorKind::Damaged)
                << cut;
        }
        for (std::size_t bit = 0; bit < 8 * file.size(); ++bit) {
            Bytes bad = file;
            bad[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
            TDecoded d;
            try {
                d = Decode(bad);
            } catch (const std::exception& e) {
                FAIL() << "bit " << bit << ": " << typeid(e).name() << " " << e.what();
            }
            ASSERT_TRUE(d.Error) << "bit " << bit;
        }
    }
}

} // namespace
} // namespace cps
