// The block engine behind TCompress: the coding of one block, the walk over a combined stream,
// and the parallel, streaming drivers that the whole-stream interface and cps share.
//
// A combined stream is a plain sequence of self-describing block streams, so both directions
// work as streams with a bounded lookahead:
//
//   encode  The input is cut into blocks of BlockSize bytes while at least 2 x BlockSize bytes
//           remain; the rest is the last block. A reader therefore holds at most
//           2 x BlockSize bytes before it knows where the next block ends.
//   decode  The first 4..6 bytes of a block stream give its length (BlockStreamLength), so a
//           reader takes one block at a time and looks 4 bytes further to see if it was the
//           last.
//
// Blocks are independent: each is coded by a pair of inner coders (THuffman, TSlideDic) that
// is cleared before every block, so blocks may run on several threads, each with its own pair
// configured like the owner's. Results are written strictly in block order, and the last
// block always runs on the owner's own coders, which therefore end in exactly the state a
// sequential run leaves (the window and the archiver read their streams and listings).
//
//     source --> reader --(jobs)--> workers 1..T (own coder pairs) --> ordered writer --> sink
//                     \--(last block)--> owner's coders (caller's thread) --/
//
// Encoding keeps at most 2 x T + 2 blocks in flight, so memory stays at a few blocks per
// thread whatever the input size. Decoding cannot know a block's decoded size before decoding
// it, and a hostile block stream may claim up to 2^30 - 1 bytes, so it works to a memory
// budget (TCompress::DecodeBudget) instead of a count:
//
//   * a block in flight reserves its packed bytes plus a cap on its output until it is done,
//     then the bytes it decoded; no block is started while the reservations fill the budget;
//   * the cap is twice the largest block decoded so far (at first, and at most, the largest
//     block any encoder writes), and a worker stops a block at it;
//   * such a block, a block too large for the budget, the last block, and with one thread
//     every block, is decoded alone on the owner's coders once everything before it is
//     written, straight from the coders' streams into the sink, and freed before the next
//     block is read.
//
// So memory stays within the budget plus one block, and our own streams never have a block
// decoded twice. Failures keep the sequential order: the blocks before the first failing
// block are written, then that block's error is raised. With a decode limit
// (TCompress::SetDecodeLimit) the block that would pass it fails with "Can not decode".
//
// The coders stay free of file names: the drivers read a TByteSource and write a TByteSink;
// the front end passes file descriptors (TFdSource, TFdSink) or memory (TStreamSource,
// TStreamSink).
#pragma once

#include "cps/bit_stream.h"
#include "cps/coder_observer.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace cps {
#pragma GCC visibility push(default) // the library's public interface

class TCompress;
class THuffman;
class TSlideDic;

// ---- byte sources and sinks -------------------------------------------------------------

class TByteSource {
public:
    virtual ~TByteSource();
    // Reads up to `count` bytes into `buffer`; returns how many, 0 only at the end of the data.
    // Raises an Exception on a read error.
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
    // Reads until `count` bytes or the end of the data; returns how many were read.
    std::size_t ReadFully(void* buffer, std::size_t count);
};

class TByteSink {
public:
    virtual ~TByteSink();
    // Writes all `count` bytes or raises (EWriteError for files).
    virtual void Write(const void* buffer, std::size_t count) = 0;
};

// The bytes of a memory stream from `from` to its end (the stream must outlive the source and
// stay unchanged while it is read).
class TStreamSource : public TByteSource {
public:
    explicit TStreamSource(const TMemoryStream& stream, std::int64_t from = 0);
    std::size_t Read(void* buffer, std::size_t count) override;

private:
    const TMemoryStream& stream_;
    std::int64_t position_;
};

// Appends at the stream's Position (byte Write).
class TStreamSink : public TByteSink {
public:
    explicit TStreamSink(TMemoryStream& stream) : stream_(stream) {}
    void Write(const void* buffer, std::size_t count) override;

private:
    TMemoryStream& stream_;
};

// A file descriptor opened by the front end (a file, a pipe, standard input or output); the
// name only serves the error messages. Interrupted calls are repeated.
class TFdSource : public TByteSource {
public:
    TFdSource(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    std::size_t Read(void* buffer, std::size_t count) override;

private:
    int fd_;
    std::string name_;
};

class TFdSink : public TByteSink {
public:
    TFdSink(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    void Write(const void* buffer, std::size_t count) override;

private:
    int fd_;
    std::string name_;
};

// ---- one block --------------------------------------------------------------------------

// True when `size` bytes, read as a block stream from their first byte, are exactly one
// complete LZ77 stream (mode 0 or 2 and a length equal to `size`): the condition under which
// the decoder unpacks the Huffman coder's output a second time.
bool IsWholeLZ77Stream(const std::uint8_t* data, std::size_t size);

// Length of the block stream whose first `available` bytes are at `data`, or -1 with mode -1
// when fewer than 4 bytes are given, the mode bits are 3, or the length exceeds `available`.
// Header bytes beyond `available` read as 0, as ReadBits reads them. Equal to
// TCompress::BlockInfo on the same bytes.
std::int64_t BlockStreamLength(const std::uint8_t* data, std::size_t available, std::int32_t& mode);
// The length the header at `data` claims, whether or not that many bytes follow; -1 with
// mode -1 for the mode bits 3. Header bytes beyond `available` read as 0.
std::int64_t BlockStreamClaimedLength(const std::uint8_t* data, std::size_t available,
                                      std::int32_t& mode);
// BlockInfo on a bit stream: examines the block stream at its Position, restores Position and
// sets BitPosition 0 (untouched when fewer than 4 bytes are left).
std::int32_t BlockStreamInfo(TBitStream& stream, std::int32_t& mode);

// Codes one block of `size` bytes with the given inner coders (both cleared first) and appends
// the block stream chosen by the combined coder's rule to `out`; `candidates`, when given, gets
// the sizes compared and the form kept (coder_observer.h). `minSlowFormSaving` is
// TCompress::MinSlowFormSaving (0: the rule exactly). With the LZ77 coder's optimal parse on,
// the block is also coded with it off and the smaller block stream kept (the optimal one on a
// tie), so the max preset never writes a block larger than the ratio preset does.
void EncodeOneBlock(THuffman& huffman, TSlideDic& slideDic, const std::uint8_t* data,
                    std::size_t size, std::vector<std::uint8_t>& out,
                    TBlockCandidates* candidates = nullptr, std::int32_t minSlowFormSaving = 0);
// Where a decoded block's content lies: inside one of the inner coders' streams, valid until
// they are next used.
struct TBlockContent {
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
};
// Decodes one block stream of the given mode (0, 1 or 2, as BlockStreamLength gave it) into
// the inner coders, giving at most `limit` bytes (more raise EDecodeLimit, common.h). The block
// is copied into the coders, or taken over from `owned` when that holds it. Raises the inner
// coders' errors.
TBlockContent DecodeBlockContent(THuffman& huffman, TSlideDic& slideDic, const std::uint8_t* data,
                                 std::size_t size, std::int32_t mode, std::int64_t limit,
                                 TMemoryStream* owned = nullptr);
// The same without a limit, the content appended to `out`; appends nothing on an error.
void DecodeOneBlock(THuffman& huffman, TSlideDic& slideDic, const std::uint8_t* data,
                    std::size_t size, std::int32_t mode, std::vector<std::uint8_t>& out);

// Gives `to` every parameter of `from` (AllowStore, MakeNodeList; DicSize, MaxMatch,
// GiveUpRatio, LazyCount, SearchMode, HashSize, OptimalParse).
void CopyCoderSettings(const THuffman& from, THuffman& to);
void CopyCoderSettings(const TSlideDic& from, TSlideDic& to);

// ---- whole runs ---------------------------------------------------------------------------

struct TBlockRunResult {
    std::int64_t BytesIn = 0;  // bytes taken from the source
    std::int64_t BytesOut = 0; // bytes given to the sink
    std::int64_t Blocks = 0;   // block streams written or decoded
};

// Decoding on several threads, the caller's thread writes the blocks in order and, while it
// waits for the next one, codes queued blocks itself; when the next block has been on a worker
// for longer than 1 ms (the worker has most likely lost its processor to other work) it
// decodes that block too and writes whichever result it has first -- the same bytes.

// Number of threads a run with the setting `threads` uses in all, the calling thread among them
// (it codes blocks too while it waits): 0 gives one per processor this process may run on (its
// affinity mask, bounded by its control group's CPU quota), 1 the sequential path.
int EffectiveThreads(int threads);

// Decoding with the setting 0 uses one thread per processor it may run on, but at most this
// many: the one thread that reads the blocks and writes them in order (and checks a framed
// file's CRC) keeps about six decoding threads busy, and further ones only wait for it and take
// processor time from it (measured: 15 threads decode 0.7x as fast as 6 to 10). Under an
// affinity of 2 to 8 processors, all of them decode fastest (docs/LEVELS.md).
constexpr int kMostDefaultDecodeThreads = 8;
int EffectiveDecodeThreads(int threads);

// The largest block content any encoder writes: the last block of the largest BlockSize.
constexpr std::int64_t kLargestEncodedBlock = 2 * std::int64_t{1048576} - 1;

// Encodes everything `in` gives into `out` with the settings of `coder` (BlockSize, Threads,
// the inner coders' parameters); the bytes equal those of coder.Encode() on the whole input.
// The last block runs on coder's own inner coders. coder's streams are not touched.
TBlockRunResult EncodeBlockStream(TCompress& coder, TByteSource& in, TByteSink& out);
// Decodes a combined stream from `in` into `out`; the same output and the same error as
// coder.Decode() on the whole stream (the blocks before a failing block are written first).
TBlockRunResult DecodeBlockStream(TCompress& coder, TByteSource& in, TByteSink& out);

// The whole-stream runs behind TCompress::Encode and Decode: coder.InStream into
// coder.OutStream (emptied first), the blocks cut and walked in place with BlockInfo.
TBlockRunResult EncodeInMemory(TCompress& coder);
TBlockRunResult DecodeInMemory(TCompress& coder);

#pragma GCC visibility pop
} // namespace cps
