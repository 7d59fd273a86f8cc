// The framed file: the cps tool's own wrapper around a coder's bare stream, as a gzip member
// wraps deflate. The bare streams carry no coder name, no size of the original and no
// checksum; a frame adds them, so a reader knows how to decode a file and can prove that what
// it decoded is what was encoded. The bytes are drawn in docs/FORMAT.md; in short:
//
//     header   magic 8F 43 50 53, version, coder, flags, time, mode, name, header CRC-32
//     payload  exactly the coder's bare stream, unchanged
//     trailer  magic 8F 45 4E 44, size of the original (64 bits), CRC-32 of the original,
//              CRC-32 of the payload
//
// The first byte of both magics has bits 0-1 = 3, the mode no Huffman, LZ77 or block stream
// starts with, so a reader tells a frame from a bare stream without guessing, and the end of
// a payload of block streams is the first place where a block header would have mode 3. No
// length of the payload is recorded: an encoder streaming from a pipe cannot know it, and the
// block streams delimit themselves. Frames may follow each other; they decode to the
// concatenation of their contents.
//
// Everything here works on TByteSource and TByteSink: no files, no terminal, no messages for
// people beyond the English text of EFrameError (front ends translate by its Kind).
#pragma once

#include "cps/block_stream.h"
#include "cps/errors.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cps {
#pragma GCC visibility push(default) // the library's public interface

class TCompress;
class TProgressObserver;

// The coders a frame can name, with their identifiers in the header byte.
enum class TFrameCoder : std::uint8_t {
    Huffman = 1,     // "huffman"
    LZ77 = 2,        // "lz77"
    LZ77Huffman = 3, // "lz77+huffman": LZ77, then Huffman over its whole output
    HuffmanLZ77 = 4, // "huffman+lz77"
    Compress = 5,    // "compress": the block coder's combined stream
};

constexpr std::uint8_t kFrameVersion = 1;
constexpr std::size_t kFrameMagicSize = 4;
constexpr std::uint8_t kFrameMagic[kFrameMagicSize] = {0x8F, 0x43, 0x50, 0x53};
constexpr std::uint8_t kTrailerMagic[kFrameMagicSize] = {0x8F, 0x45, 0x4E, 0x44};
constexpr std::size_t kFrameFixedHeaderSize = 24; // before the name and the header CRC
constexpr std::size_t kFrameTrailerSize = 20;
constexpr std::size_t kFrameMaxNameLength = 1024;
static_assert((kFrameMagic[0] & 3) == 3 && (kTrailerMagic[0] & 3) == 3,
              "a frame and its trailer must start with the mode no bare stream has");

// Header flags: which of the optional fields hold a value.
constexpr std::uint8_t kFrameHasTime = 1;
constexpr std::uint8_t kFrameHasMode = 2;
constexpr std::uint8_t kFrameHasName = 4;
constexpr std::uint8_t kFrameKnownFlags = kFrameHasTime | kFrameHasMode | kFrameHasName;

// "huffman", "lz77", "lz77+huffman", "huffman+lz77", "compress"; "" for another value.
const char* FrameCoderName(TFrameCoder coder);
// The coder of a name above; false for any other name.
bool FrameCoderFromName(const std::string& name, TFrameCoder& coder);

// What a frame's header says about the original.
struct TFrameHeader {
    TFrameCoder Coder = TFrameCoder::Compress;
    bool HasTime = false;
    std::int64_t TimeSeconds = 0;      // last write, seconds since 1970-01-01 00:00 UTC
    std::uint32_t TimeNanoseconds = 0; // 0 .. 999999999
    bool HasMode = false;
    std::uint32_t Mode = 0; // permission bits, at most 0777
    bool HasName = false;
    std::string Name; // the original's own name, no folder: 1..1024 bytes, no '/' or NUL
};

// What a frame's trailer says.
struct TFrameTrailer {
    std::uint64_t Size = 0;       // bytes of the original
    std::uint32_t Crc = 0;        // CRC-32 of the original
    std::uint32_t PayloadCrc = 0; // CRC-32 of the payload: catches damage to fields the
                                  // decoders do not need (LazyCount, say), which decode to the
                                  // right bytes and so pass the other checks
};

// A frame's header and trailer, and how many bytes the frame and its payload took.
struct TFrameInfo {
    TFrameHeader Header;
    TFrameTrailer Trailer;
    std::uint64_t FrameBytes = 0;
    std::uint64_t PayloadBytes = 0;
};

// Why a frame was refused. Damaged covers every damage the checks can see (a wrong header
// CRC, a truncation, a payload or trailer that is not what the header promised, bytes after
// the last frame that start no frame); the other kinds are files that are sound but not ours
// to read.
enum class TFrameErrorKind {
    NotFramed,       // no frame magic: a bare stream or another file (Detail: "empty" or "")
    UnknownVersion,  // Value: the version byte
    UnknownCoder,    // Value: the coder byte
    UnknownFlags,    // Value: the flags byte
    Damaged,         // Detail: what was wrong, in English
    SizeMismatch,    // Value: the size decoded; Expected: the size recorded
    ChecksumMismatch // Value: the CRC of what was decoded; Expected: the CRC recorded
};

class EFrameError : public Exception {
public:
    EFrameError(TFrameErrorKind kind, std::string detail, std::uint64_t value = 0,
                std::uint64_t expected = 0);
    TFrameErrorKind Kind() const { return kind_; }
    const std::string& Detail() const { return detail_; }
    std::uint64_t Value() const { return value_; }
    std::uint64_t Expected() const { return expected_; }

private:
    TFrameErrorKind kind_;
    std::string detail_;
    std::uint64_t value_;
    std::uint64_t expected_;
};

// True when the first bytes (at least kFrameMagicSize of them) are a frame's magic.
bool StartsWithFrameMagic(const std::uint8_t* data, std::size_t size);

// The bytes of a header (header.Name must satisfy the rule above when HasName: else
// std::invalid_argument) and of a trailer.
std::vector<std::uint8_t> FrameHeaderBytes(const TFrameHeader& header);
std::vector<std::uint8_t> FrameTrailerBytes(const TFrameTrailer& trailer);

// A sink that passes everything on and keeps the size and CRC-32 of what passed.
class TCheckedSink : public TByteSink {
public:
    explicit TCheckedSink(TByteSink& next) : next_(next) {}
    void Write(const void* buffer, std::size_t count) override;
    std::uint64_t Size() const { return size_; }
    std::uint32_t Crc() const { return crc_; }

private:
    TByteSink& next_;
    std::uint64_t size_ = 0;
    std::uint32_t crc_ = 0;
};

// A source that passes everything on and keeps the size and CRC-32 of what was read.
class TCheckedSource : public TByteSource {
public:
    explicit TCheckedSource(TByteSource& next) : next_(next) {}
    std::size_t Read(void* buffer, std::size_t count) override;
    std::uint64_t Size() const { return size_; }
    std::uint32_t Crc() const { return crc_; }

private:
    TByteSource& next_;
    std::uint64_t size_ = 0;
    std::uint32_t crc_ = 0;
};

// A sink that forgets everything (for tests of a file's integrity).
class TNullSink : public TByteSink {
public:
    void Write(const void*, std::size_t) override {}
};

// Reads frames one after the other from a source:
//
//     TFrameReader reader(source);
//     while (reader.NextFrame()) {                // the header, checked
//         ... decode reader.Payload() ...          // ends where the trailer begins
//         reader.FinishFrame();                    // the trailer, checked against nothing yet
//     }
class TFrameReader {
public:
    explicit TFrameReader(TByteSource& source);
    TFrameReader(const TFrameReader&) = delete;
    TFrameReader& operator=(const TFrameReader&) = delete;

    // Reads and checks the next frame's header. False at the end of the data after at least
    // one frame; EFrameError when the data start no frame (NotFramed for the first, Damaged
    // for later ones), or for an unknown version, coder or flags, or a damaged header.
    bool NextFrame();
    const TFrameHeader& Header() const { return header_; }

    // The current frame's payload: its block streams, ending before the trailer. Every header
    // of a block stream is read and checked for a length that fits (a truncated payload is
    // Damaged); a coder other than compress has exactly one stream.
    TByteSource& Payload() { return payload_; }

    // Skips what is left of the payload, reads the trailer, checks the payload's CRC-32
    // (Damaged) and returns the frame's figures.
    TFrameInfo FinishFrame();

    std::uint64_t BytesRead() const { return consumed_; }

private:
    class TPayloadSource : public TByteSource {
    public:
        explicit TPayloadSource(TFrameReader& reader) : reader_(reader) {}
        std::size_t Read(void* buffer, std::size_t count) override;
        void Start(bool singleStream);
        bool Ended() const { return ended_; }
        std::uint64_t Bytes() const { return bytes_; }
        std::uint32_t Crc() const { return crc_; }

    private:
        TFrameReader& reader_;
        bool singleStream_ = false;
        bool ended_ = false;
        std::uint64_t streams_ = 0;
        std::uint64_t left_ = 0; // bytes left in the current block stream
        std::uint64_t bytes_ = 0;
        std::uint32_t crc_ = 0;
    };

    // Makes at least `count` bytes available in the buffer unless the data end first;
    // returns how many are available.
    std::size_t Fill(std::size_t count);
    const std::uint8_t* Peek() const { return buffer_.data() + begin_; }
    void Consume(std::size_t count);
    void ReadHeader();

    TByteSource& source_;
    std::vector<std::uint8_t> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool sourceEnded_ = false;
    std::uint64_t consumed_ = 0;
    std::uint64_t frameStart_ = 0;
    std::uint64_t frames_ = 0;
    bool inFrame_ = false;
    TFrameHeader header_;
    TPayloadSource payload_;
};

// ---- whole runs ---------------------------------------------------------------------------

// Encodes everything `in` gives as one frame with `header` (whose Coder picks the coder) into
// `out`. The coders take their settings from `settings`: its BlockSize and Threads for
// compress, its inner Huffman and LZ77 coders' parameters for every coder, and its observer
// hears of the progress of every coder. Compress streams block by block; the other coders hold
// the whole input.
TFrameInfo EncodeFrame(const TFrameHeader& header, TCompress& settings, TByteSource& in,
                       TByteSink& out);

// Decodes one bare stream of a whole-stream coder (not Compress) from `in` into `out` (both
// emptied streams' contents may be taken).
void DecodeBareStream(TFrameCoder coder, TBitStream& in, TBitStream& out);

// Called with each frame's header before its payload is decoded; may raise to refuse it.
using TFrameCheck = std::function<void(const TFrameHeader& header)>;

// Decodes every frame from `in` into `out`, each frame's
// size and CRC-32 checked against its trailer: a mismatch is EFrameError SizeMismatch or
// ChecksumMismatch after the frame's bytes went to `out`, so a front end commits nothing
// before this returns. `threads` is the block decoder's thread count (0: one per core).
std::vector<TFrameInfo> DecodeFrames(TByteSource& in, TByteSink& out, int threads = 0,
                                     const TFrameCheck& check = {});
// The same with `observer` hearing of the whole-stream coders' progress (a chained pair's each
// as its half); a compress frame is decoded as it is read, which the reading shows.
std::vector<TFrameInfo> DecodeFrames(TByteSource& in, TByteSink& out, int threads,
                                     const TFrameCheck& check, TProgressObserver* observer);

#pragma GCC visibility pop
} // namespace cps
