// TCompress: the combined block coder. The input is cut into blocks; each block is written as
// the LZ77 coded form, the Huffman-coded LZ77 form, or the Huffman (or stored) form of the raw
// block. The combined stream is nothing but these self-describing block streams back to back:
//
//     | block stream | block stream | ... |      (no count, no sizes, no marker)
//
// A block is BlockSize bytes while at least 2 x BlockSize remain; the rest (BlockSize to
// 2 x BlockSize - 1 bytes, or the whole of a shorter input) forms the last block.
//
// The coding of one block (with the one mend to the choice: a raw block that is itself exactly
// one LZ77 stream), the parallel runner and the streaming drivers for cps live in
// block_stream.h; this class keeps the whole-stream interface of the window and the archiver.
#pragma once

#include "cps/coder_observer.h"
#include "cps/huffman.h"
#include "cps/progress.h"
#include "cps/slide_dic.h"

#include <cstdint>
#include <memory>
#include <string>

namespace cps {
#pragma GCC visibility push(default) // the library's public interface

// The default memory budget of decoding for blocks in flight (block_stream.h).
constexpr std::int64_t kDefaultDecodeBudget = std::int64_t{32} << 20;

class TCompress {
public:
    TCompress();
    virtual ~TCompress();
    TCompress(const TCompress&) = delete;
    TCompress& operator=(const TCompress&) = delete;

    // Virtual operations, in slot order.
    // Length of the block stream at the stream's Position, or -1; `mode` gets its mode or -1.
    virtual std::int32_t BlockInfo(TBitStream& stream, std::int32_t& mode);
    // Both return the size of OutStream in bytes. The combined stream has no size limit of its
    // own (every block stream stays far below 2^30 bytes), so the result is 64-bit: a 32-bit
    // one could not tell the size of an output of 2 GiB or more.
    virtual std::int64_t Encode();
    virtual std::int64_t Decode();
    virtual void SwapStreams();
    virtual void Clear();

    std::string ElapsedText() const;
    void SetBlockSize(std::int32_t value); // 1024 .. 1048576, multiples of 1024

    std::int32_t BlockSize() const { return BlockSize_; }
    std::uint32_t ElapsedTime() const { return ElapsedTime_; }
    TBitStream& InStream() { return *InStream_; }
    TBitStream& OutStream() { return *OutStream_; }
    THuffman& Huffman() { return *Huffman_; }
    TSlideDic& SlideDic() { return *SlideDic_; }

    // Number of threads Encode (and Decode) use in all, the calling thread among them; 0 means
    // one per processor this process may run on (for Decode at most kMostDefaultDecodeThreads),
    // 1 the sequential path. The bytes written never depend on it.
    void SetThreads(int threads) { Threads_ = threads < 0 ? 0 : threads; }
    int Threads() const { return Threads_; }

    // The most bytes Decode (and DecodeBlockStream) may give: the block that would pass it
    // fails with "Data error .  Can not decode ." (common.h). Negative values are ignored.
    void SetDecodeLimit(std::int64_t value) {
        if (value >= 0) DecodeLimit_ = value;
    }
    std::int64_t DecodeLimit() const { return DecodeLimit_; }
    // The bytes decoding may hold in blocks in flight (block_stream.h); 0 decodes one block at
    // a time. Negative values are ignored.
    void SetDecodeBudget(std::int64_t value) {
        if (value >= 0) DecodeBudget_ = value;
    }
    std::int64_t DecodeBudget() const { return DecodeBudget_; }
    // Progress and cancel (progress.h): reported and checked about every kProgressStep bytes
    // of input (once per block) while Encode or Decode runs; the inner coders get none; null (the
    // default) for none. Not owned.
    void SetObserver(TProgressObserver* observer) { Observer_ = observer; }
    TProgressObserver* Observer() const { return Observer_; }
    // Blocks (coder_observer.h): told of every block Encode writes, its candidates and its kept
    // form, in block order on the caller's thread; null (the default) for none. Not owned. The
    // bytes never depend on it.
    void SetBlockObserver(TBlockObserver* observer) { BlockObserver_ = observer; }
    TBlockObserver* BlockObserver() const { return BlockObserver_; }
    // A setting of cps's defaults, not of the format: a block keeps a form that decodes about
    // twice as slowly as another (the Huffman-coded LZ77 stream against the LZ77 stream, the
    // Huffman coded raw block against its stored form) only when it saves at least this many
    // thousandths of the faster form's size. 0 (the default, the window's and the archiver's)
    // keeps the combined coder's rule exactly; values outside 0 .. 1000 are ignored.
    void SetMinSlowFormSaving(std::int32_t permille) {
        if (permille >= 0 && permille <= 1000) MinSlowFormSaving_ = permille;
    }
    std::int32_t MinSlowFormSaving() const { return MinSlowFormSaving_; }

protected:
    std::unique_ptr<TBitStream> InStream_;
    std::unique_ptr<TBitStream> OutStream_;
    std::unique_ptr<THuffman> Huffman_;
    std::unique_ptr<TSlideDic> SlideDic_;
    std::int32_t BlockSize_ = 65536;
    std::uint32_t ElapsedTime_ = 0;
    int Threads_ = 0;
    std::int64_t DecodeLimit_ = kNoDecodeLimit;
    std::int64_t DecodeBudget_ = kDefaultDecodeBudget;
    TProgressObserver* Observer_ = nullptr;
    TBlockObserver* BlockObserver_ = nullptr;
    std::int32_t MinSlowFormSaving_ = 0;
};

#pragma GCC visibility pop
} // namespace cps
