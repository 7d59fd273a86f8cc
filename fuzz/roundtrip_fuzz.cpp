// Fuzz target: any input, encoded by any coder with any settings in their ranges, decodes back
// to itself.
//
// Input layout: byte 0 picks the coder, the next bytes its settings (TParamReader), the rest is
// the data to encode.
//
//     0  THuffman                   AllowStore, MakeNodeList
//     1  TSlideDic                  DicSize, MaxMatch, LazyCount, SearchMode, HashSize, GiveUpRatio
//     2  TCompress (one thread)     BlockSize, its inner coders' settings as above
//     3  TSlideDic, then THuffman   the chained commands, as the window runs them
//     4  THuffman, then TSlideDic
//     5  TSlideDic, optimal parse    as 1; its stream is also never larger than the exact
//                                   encoder's with the exhaustive search at the same settings
//     6  TCompress, optimal parse    as 2; its stream is never larger than the literal
//                                   encoder's with either parse (the smaller block is kept)
//     7  TSlideDic, a chain level    the level (1 .. 8), then as 1 (the search settings unused);
//                                   its stream also reads back with the literal decoder
//
// Encoding must not fail, must keep InStream's bytes and return OutStream's size; a fresh
// decoder, whose own settings differ, must give the data back. The combined coder's streaming
// driver (EncodeBlockStream, fed in short uneven reads) must write the same bytes as Encode. The
// combined coder is also held to the literal block walk (tests/reference/block_coder_reference.h):
// the literal decoder reads its stream back to the data, and its stream is the literal encoder's,
// except where the literal encoder's own stream would not read back (a block that looks like a
// complete LZ77 stream).
#include "chunked_source.h"
#include "cps/block_coder.h"
#include "cps/block_stream.h"
#include "cps/huffman.h"
#include "cps/slide_dic.h"
#include "fuzz_support.h"
#include "reference/block_coder_reference.h"
#include "reference/lz77_decode_reference.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace cps;
using namespace cps::fuzz;

namespace {

struct TLZ77Settings {
    std::int32_t DicSize, MaxMatch, LazyCount, SearchMode, HashSize, GiveUpRatio;
    bool OptimalParse;
};

TLZ77Settings ReadLZ77Settings(TParamReader& p, bool optimalParse = false) {
    TLZ77Settings s;
    s.OptimalParse = optimalParse;
    s.DicSize = p.Range(1, 64) * 1024;
    s.MaxMatch = p.Range(8, 256);
    s.LazyCount = p.Range(0, 3);
    s.SearchMode = p.Range(0, 3);
    s.HashSize = p.Range(8, 256);
    s.GiveUpRatio = p.Range(0, 100);
    return s;
}

void Apply(TSlideDic& coder, const TLZ77Settings& s) {
    coder.SetDicSize(s.DicSize);
    coder.SetMaxMatch(s.MaxMatch);
    coder.SetLazyCount(s.LazyCount);
    coder.SetSearchMode(s.SearchMode);
    coder.SetHashSize(s.HashSize);
    coder.SetGiveUpRatio(s.GiveUpRatio);
    coder.SetOptimalParse(s.OptimalParse);
    FUZZ_CHECK(coder.DicSize() == s.DicSize && coder.MaxMatch() == s.MaxMatch &&
               coder.LazyCount() == s.LazyCount && coder.SearchMode() == s.SearchMode &&
               coder.HashSize() == s.HashSize && coder.GiveUpRatio() == s.GiveUpRatio);
}

// A decoder's settings unlike any encoder's: decoding must take what it needs from the stream.
void Unsettle(TSlideDic& coder) {
    coder.SetDicSize(1024);
    coder.SetMaxMatch(8);
    coder.SetSearchMode(0);
    coder.SetLazyCount(3);
}

// Encodes `in` with `encode`, checks the encoder's contract and returns the encoded bytes.
template <class Coder, class Encode>
std::vector<std::uint8_t> EncodeChecked(Coder& coder, const std::vector<std::uint8_t>& in,
                                        Encode encode) {
    FillStream(coder.InStream(), in.data(), in.size());
    std::int64_t result = -1;
    const TOutcome outcome = Attempt([&] { result = encode(); });
    FUZZ_CHECK(outcome.Ok);
    FUZZ_CHECK(SameBytes(coder.InStream(), in.data(), in.size()));
    FUZZ_CHECK(result == coder.OutStream().Size());
    return StreamBytes(coder.OutStream());
}

template <class Coder>
std::vector<std::uint8_t> DecodeChecked(Coder& coder, const std::vector<std::uint8_t>& in) {
    FillStream(coder.InStream(), in.data(), in.size());
    std::int64_t result = -1;
    const TOutcome outcome = Attempt([&] { result = coder.Decode(); });
    FUZZ_CHECK(outcome.Ok);
    FUZZ_CHECK(result == coder.OutStream().Size());
    return StreamBytes(coder.OutStream());
}

std::vector<std::uint8_t> HuffmanEncode(const std::vector<std::uint8_t>& data, bool allowStore,
                                        bool makeNodeList) {
    THuffman coder;
    coder.SetAllowStore(allowStore);
    coder.SetMakeNodeList(makeNodeList);
    std::vector<std::uint8_t> encoded = EncodeChecked(coder, data, [&] { return coder.Encode(); });
    if (allowStore) FUZZ_CHECK(encoded.size() <= data.size() + 4);
    return encoded;
}

std::vector<std::uint8_t> HuffmanDecode(const std::vector<std::uint8_t>& encoded) {
    THuffman coder;
    coder.SetAllowStore(false);
    return DecodeChecked(coder, encoded);
}

std::vector<std::uint8_t> LZ77Encode(const std::vector<std::uint8_t>& data,
                                     const TLZ77Settings& s) {
    TSlideDic coder;
    Apply(coder, s);
    std::vector<std::uint8_t> encoded = EncodeChecked(coder, data, [&] { return coder.Encode(); });
    if (s.GiveUpRatio == 100) FUZZ_CHECK(data.size() < 2048 || encoded.size() <= data.size() + 4);
    if (s.OptimalParse) {
        if (s.GiveUpRatio > 0) FUZZ_CHECK(encoded.size() <= data.size() + 4);
        TLZ77Settings exhaustive = s;
        exhaustive.OptimalParse = false;
        exhaustive.SearchMode = 0;
        TSlideDic exact;
        Apply(exact, exhaustive);
        FUZZ_CHECK(encoded.size() <=
                   EncodeChecked(exact, data, [&] { return exact.Encode(); }).size());
    }
    return encoded;
}

std::vector<std::uint8_t> LZ77Decode(const std::vector<std::uint8_t>& encoded) {
    TSlideDic coder;
    Unsettle(coder);
    return DecodeChecked(coder, encoded);
}

void CompressRoundTrip(TParamReader& p, bool optimalParse) {
    const std::int32_t blockSize = p.Range(1, 64) * 1024;
    const bool allowStore = p.Flag();
    const bool makeNodeList = p.Flag();
    const TLZ77Settings s = ReadLZ77Settings(p, optimalParse);
    const std::vector<std::uint8_t> data(p.Rest(), p.Rest() + p.RestSize());

    TCompress coder;
    coder.SetThreads(1);
    coder.SetBlockSize(blockSize);
    FUZZ_CHECK(coder.BlockSize() == blockSize);
    coder.Huffman().SetAllowStore(allowStore);
    coder.Huffman().SetMakeNodeList(makeNodeList);
    Apply(coder.SlideDic(), s);
    const std::vector<std::uint8_t> encoded =
        EncodeChecked(coder, data, [&] { return coder.Encode(); });
    if (allowStore) {
        // A block stream is at most its block plus the 4-byte stored header, or plus 8 bytes
        // for a block that looks like an LZ77 stream: that one goes out wrapped in the LZ77
        // stored form, which the Huffman coder may store in turn.
        const std::size_t blocks =
            data.size() < 2 * static_cast<std::size_t>(blockSize) ? 1 : data.size() / blockSize;
        FUZZ_CHECK(encoded.size() <= data.size() + 8 * blocks);
    }

    // The streaming driver (cps), fed in short uneven reads, writes the same bytes.
    {
        TChunkedSource source(data.data(), data.size(), static_cast<std::uint32_t>(blockSize));
        TVectorSink sink;
        FUZZ_CHECK(Attempt([&] { EncodeBlockStream(coder, source, sink); }).Ok);
        FUZZ_CHECK(sink.Bytes == encoded);
    }

    TCompress decoder;
    decoder.SetThreads(1);
    Unsettle(decoder.SlideDic());
    FUZZ_CHECK(DecodeChecked(decoder, encoded) == data);

    // The literal block walk reads the stream back to the data as well.
    THuffman huffman;
    TSlideDic slideDic;
    TBitStream in, out;
    in.SetLowBitFirst(true);
    out.SetLowBitFirst(true);
    FillStream(in, encoded.data(), encoded.size());
    FUZZ_CHECK(Attempt([&] { reference::BlockDecode(in, out, huffman, slideDic); }).Ok);
    FUZZ_CHECK(SameBytes(out, data.data(), data.size()));

    // With cps's minimum saving of the slower forms, the stream reads back too and gives up
    // savings only: every block keeps its rule's form or a larger, faster one.
    if (!optimalParse) {
        TCompress fast;
        fast.SetThreads(1);
        fast.SetBlockSize(blockSize);
        fast.SetMinSlowFormSaving(10);
        fast.Huffman().SetAllowStore(allowStore);
        fast.Huffman().SetMakeNodeList(makeNodeList);
        Apply(fast.SlideDic(), s);
        const std::vector<std::uint8_t> faster =
            EncodeChecked(fast, data, [&] { return fast.Encode(); });
        FUZZ_CHECK(faster.size() >= encoded.size());
        FillStream(in, faster.data(), faster.size());
        FUZZ_CHECK(Attempt([&] { reference::BlockDecode(in, out, huffman, slideDic); }).Ok);
        FUZZ_CHECK(SameBytes(out, data.data(), data.size()));
    }

    huffman.SetAllowStore(allowStore);
    huffman.SetMakeNodeList(makeNodeList);
    Apply(slideDic, s);
    FillStream(in, data.data(), data.size());
    FUZZ_CHECK(Attempt([&] { reference::BlockEncode(in, out, huffman, slideDic, blockSize); }).Ok);
    if (optimalParse) {
        // The optimal parse keeps, block by block, the smaller of its own block stream and the
        // exact parse's: never larger than the literal encoder's with either parse, but for
        // the mend of a block that looks like an LZ77 stream (a few bytes a block).
        const std::size_t blocks =
            data.size() < 2 * static_cast<std::size_t>(blockSize) ? 1 : data.size() / blockSize;
        FUZZ_CHECK(encoded.size() <= static_cast<std::size_t>(out.Size()) + 8 * blocks);
        slideDic.SetOptimalParse(false);
        FillStream(in, data.data(), data.size());
        FUZZ_CHECK(
            Attempt([&] { reference::BlockEncode(in, out, huffman, slideDic, blockSize); }).Ok);
        FUZZ_CHECK(encoded.size() <= static_cast<std::size_t>(out.Size()) + 8 * blocks);
        return;
    }
    // The stream is the literal encoder's, unless that one would not read back.
    if (!SameBytes(out, encoded.data(), encoded.size())) {
        const std::vector<std::uint8_t> literal = StreamBytes(out);
        FillStream(in, literal.data(), literal.size());
        const TOutcome back = Attempt([&] { reference::BlockDecode(in, out, huffman, slideDic); });
        FUZZ_CHECK(!back.Ok || !SameBytes(out, data.data(), data.size()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    TParamReader p(input, size);
    const std::uint32_t which = p.Byte() % 8;
    switch (which) {
    case 0: {
        const bool allowStore = p.Flag();
        const bool makeNodeList = p.Flag();
        const std::vector<std::uint8_t> data(p.Rest(), p.Rest() + p.RestSize());
        FUZZ_CHECK(HuffmanDecode(HuffmanEncode(data, allowStore, makeNodeList)) == data);
        break;
    }
    case 1:
    case 5: {
        const TLZ77Settings s = ReadLZ77Settings(p, which == 5);
        const std::vector<std::uint8_t> data(p.Rest(), p.Rest() + p.RestSize());
        FUZZ_CHECK(LZ77Decode(LZ77Encode(data, s)) == data);
        break;
    }
    case 2:
    case 6:
        CompressRoundTrip(p, which == 6);
        break;
    case 3: {
        const bool allowStore = p.Flag();
        const TLZ77Settings s = ReadLZ77Settings(p);
        const std::vector<std::uint8_t> data(p.Rest(), p.Rest() + p.RestSize());
        const std::vector<std::uint8_t> encoded =
            HuffmanEncode(LZ77Encode(data, s), allowStore, false);
        FUZZ_CHECK(LZ77Decode(HuffmanDecode(encoded)) == data);
        break;
    }
    case 4: {
        const bool allowStore = p.Flag();
        const TLZ77Settings s = ReadLZ77Settings(p);
        const std::vector<std::uint8_t> data(p.Rest(), p.Rest() + p.RestSize());
        const std::vector<std::uint8_t> encoded =
            LZ77Encode(HuffmanEncode(data, allowStore, false), s);
        FUZZ_CHECK(HuffmanDecode(LZ77Decode(encoded)) == data);
        break;
    }
    case 7: {
        const std::int32_t level = p.Range(1, 8);
        const TLZ77Settings s = ReadLZ77Settings(p);
        const std::vector<std::uint8_t> data(p.Rest(), p.Rest() + p.RestSize());
        TSlideDic coder;
        Apply(coder, s);
        coder.SetChainLevel(level);
        const std::vector<std::uint8_t> encoded =
            EncodeChecked(coder, data, [&] { return coder.Encode(); });
        FUZZ_CHECK(LZ77Decode(encoded) == data);
        TBitStream in, out;
        in.SetLowBitFirst(true);
        out.SetLowBitFirst(true);
        FillStream(in, encoded.data(), encoded.size());
        FUZZ_CHECK(Attempt([&] { reference::LZ77Decode(in, out); }).Ok);
        FUZZ_CHECK(SameBytes(out, data.data(), data.size()));
        break;
    }
    }
    return 0;
}
