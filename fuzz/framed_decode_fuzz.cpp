// Fuzz target: DecodeFrames on arbitrary bytes, against the bare decoders.
//
// The input is a framed file (one frame or several). The contract:
//   * a failure is an EFrameError (the coders' data errors inside a frame become Damaged); no
//     other exception, and none of the library's plain data errors, escapes;
//   * fed in short uneven reads, the decoder gives what it gives on one read: the same
//     outcome, the same bytes;
//   * a success accounts for every input byte (the frames' sizes add up to the input), and
//     each frame agrees with an independent reading: its payload is exactly the bytes between
//     its header and its 20-byte trailer, the bare decoder of its coder (TCompress, THuffman,
//     TSlideDic run as the window runs them) decodes that payload to exactly the frame's share
//     of the output, and the trailer's size and CRC-32 (recomputed bit by bit here) match it.
#include "chunked_source.h"
#include "cps/block_coder.h"
#include "cps/framed_file.h"
#include "cps/huffman.h"
#include "cps/slide_dic.h"
#include "fuzz_support.h"
#include "reference/crc32_reference.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace cps;
using namespace cps::fuzz;

namespace {

class TWholeSource : public TByteSource {
public:
    TWholeSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t Read(void* buffer, std::size_t count) override {
        const std::size_t n = std::min(count, size_ - pos_);
        if (n > 0) std::memcpy(buffer, data_ + pos_, n);
        pos_ += n;
        return n;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

struct TRun {
    TOutcome Outcome;
    std::vector<TFrameInfo> Frames;
    std::vector<std::uint8_t> Out;
};

TRun Decode(TByteSource& source, int threads) {
    TRun run;
    TVectorSink sink;
    run.Outcome = Attempt([&] {
        try {
            run.Frames = DecodeFrames(source, sink, threads);
        } catch (const EFrameError&) {
            throw;
        } catch (const Exception& e) {
            std::fprintf(stderr, "fuzz check failed: a frame failed with no frame error: %s\n",
                         e.what());
            std::abort();
        }
    });
    run.Out = std::move(sink.Bytes);
    return run;
}

using cps::reference::PlainCrc32;

std::uint64_t LE(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// The bare decoder of `coder` on the payload, as the window decodes its files.
std::vector<std::uint8_t> BareDecode(TFrameCoder coder, const std::uint8_t* data, std::size_t n) {
    THuffman huffman;
    TSlideDic slideDic;
    TCompress compress;
    compress.SetThreads(1);
    TMemoryStream* result = nullptr;
    switch (coder) {
    case TFrameCoder::Compress:
        FillStream(compress.InStream(), data, n);
        compress.Decode();
        result = &compress.OutStream();
        break;
    case TFrameCoder::Huffman:
    case TFrameCoder::LZ77Huffman:
        FillStream(huffman.InStream(), data, n);
        huffman.Decode();
        result = &huffman.OutStream();
        if (coder == TFrameCoder::LZ77Huffman) {
            FillStream(slideDic.InStream(), result->Memory(),
                       static_cast<std::size_t>(result->Size()));
            slideDic.Decode();
            result = &slideDic.OutStream();
        }
        break;
    case TFrameCoder::LZ77:
    case TFrameCoder::HuffmanLZ77:
        FillStream(slideDic.InStream(), data, n);
        slideDic.Decode();
        result = &slideDic.OutStream();
        if (coder == TFrameCoder::HuffmanLZ77) {
            FillStream(huffman.InStream(), result->Memory(),
                       static_cast<std::size_t>(result->Size()));
            huffman.Decode();
            result = &huffman.OutStream();
        }
        break;
    }
    return StreamBytes(*result);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TWholeSource whole(data, size);
    const TRun run = Decode(whole, 1);
    TChunkedSource chunked(data, size, static_cast<std::uint32_t>(size));
    const TRun pieces = Decode(chunked, 2);
    FUZZ_CHECK(run.Outcome.Ok == pieces.Outcome.Ok);
    FUZZ_CHECK(run.Outcome.Message == pieces.Outcome.Message);
    FUZZ_CHECK(run.Out == pieces.Out);
    if (!run.Outcome.Ok) return 0;

    std::size_t at = 0, out = 0;
    for (const TFrameInfo& f : run.Frames) {
        const std::size_t header = kFrameFixedHeaderSize + f.Header.Name.size() + 4;
        FUZZ_CHECK(f.FrameBytes == header + f.PayloadBytes + kFrameTrailerSize);
        FUZZ_CHECK(at + f.FrameBytes <= size);
        const std::uint8_t* payload = data + at + header;
        const std::uint8_t* trailer = payload + f.PayloadBytes;
        FUZZ_CHECK(std::memcmp(trailer, kTrailerMagic, kFrameMagicSize) == 0);
        FUZZ_CHECK(LE(trailer + 4, 8) == f.Trailer.Size && f.Trailer.Size <= run.Out.size() - out);
        FUZZ_CHECK(LE(trailer + 16, 4) == PlainCrc32(payload, f.PayloadBytes));
        std::vector<std::uint8_t> bare;
        const TOutcome decoded =
            Attempt([&] { bare = BareDecode(f.Header.Coder, payload, f.PayloadBytes); });
        FUZZ_CHECK(decoded.Ok);
        FUZZ_CHECK(bare.size() == f.Trailer.Size);
        FUZZ_CHECK(bare.empty() ||
                   std::memcmp(bare.data(), run.Out.data() + out, bare.size()) == 0);
        FUZZ_CHECK(LE(trailer + 12, 4) == PlainCrc32(bare.data(), bare.size()));
        at += f.FrameBytes;
        out += bare.size();
    }
    FUZZ_CHECK(at == size && out == run.Out.size());
    return 0;
}
