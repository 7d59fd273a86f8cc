// The framed file: header and trailer bytes, the reader that walks frames and the block
// streams of their payloads, and the whole encode and decode runs.
//
// The reader keeps a small lookahead buffer over the source. A payload is served block stream
// by block stream: before the first byte of each stream the reader looks at its header (6
// bytes at most fix its length, BlockStreamClaimedLength); a first byte with mode bits 3 is
// where the payload ends and the trailer begins. Large stream bodies are read straight into
// the caller's buffer, so the frame adds no copy to the block decoder's input.
#include "cps/framed_file.h"

#include "cps/block_coder.h"
#include "cps/crc32.h"
#include "cps/huffman.h"
#include "cps/progress.h"
#include "cps/slide_dic.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <typeinfo>

namespace cps {

namespace {

constexpr std::size_t kReadChunk = 65536;
// The reader's first lookahead: enough for a header and a small file; the buffer grows to
// kReadChunk once a read has filled it (the source has more), so a small run neither clears
// nor touches 64 KiB it never reads.
constexpr std::size_t kFirstLookahead = 4096;

void PutLE(std::uint8_t* p, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t GetLE(const std::uint8_t* p, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

[[noreturn]] void RaiseDamaged(const std::string& detail) {
    throw EFrameError(TFrameErrorKind::Damaged, detail);
}

bool IsPlainName(const std::string& name) {
    return !name.empty() && name.size() <= kFrameMaxNameLength && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// Reads everything a source gives into a stream (growth with the data read, never with a
// claim), up to `most` bytes: true when the source ended within them, false when it gives more
// (then `stream` holds the first most + 1 bytes), so an endless pipe costs bounded memory.
bool ReadAllInto(TByteSource& in, TMemoryStream& stream, std::int64_t most) {
    stream.Clear();
    std::int64_t size = 0;
    for (;;) {
        if (size > most) {
            stream.SetSize(size);
            return false;
        }
        if (stream.Size() - size < static_cast<std::int64_t>(kReadChunk)) {
            stream.SetSize(size + std::max<std::int64_t>(kReadChunk, size / 2));
        }
        const std::int64_t room = std::min(stream.Size() - size, most + 1 - size);
        const std::size_t got = in.Read(stream.Memory() + size, static_cast<std::size_t>(room));
        if (got == 0) break;
        size += static_cast<std::int64_t>(got);
    }
    stream.SetSize(size);
    stream.SetPosition(0);
    return true;
}

} // namespace

// ---- names, errors, bytes -------------------------------------------------------------------

const char* FrameCoderName(TFrameCoder coder) {
    switch (coder) {
    case TFrameCoder::Huffman:
        return "huffman";
    case TFrameCoder::LZ77:
        return "lz77";
    case TFrameCoder::LZ77Huffman:
        return "lz77+huffman";
    case TFrameCoder::HuffmanLZ77:
        return "huffman+lz77";
    case TFrameCoder::Compress:
        return "compress";
    }
    return "";
}

bool FrameCoderFromName(const std::string& name, TFrameCoder& coder) {
    for (std::uint8_t id = 1; id <= 5; ++id) {
        if (name == FrameCoderName(static_cast<TFrameCoder>(id))) {
            coder = static_cast<TFrameCoder>(id);
            return true;
        }
    }
    return false;
}

namespace {

std::string ErrorText(TFrameErrorKind kind, const std::string& detail, std::uint64_t value,
                      std::uint64_t expected) {
    const auto v = static_cast<unsigned long long>(value);
    const auto e = static_cast<unsigned long long>(expected);
    switch (kind) {
    case TFrameErrorKind::NotFramed:
        return "not a framed file";
    case TFrameErrorKind::UnknownVersion:
        return Format("unknown frame version %llu", v);
    case TFrameErrorKind::UnknownCoder:
        return Format("unknown coder %llu", v);
    case TFrameErrorKind::UnknownFlags:
        return Format("unknown header flags 0x%llx", v);
    case TFrameErrorKind::Damaged:
        return "damaged: " + detail;
    case TFrameErrorKind::SizeMismatch:
        return Format("damaged: decoded %llu bytes, the trailer says %llu", v, e);
    case TFrameErrorKind::ChecksumMismatch:
        return Format("damaged: CRC-32 %08llx of the decoded bytes, the trailer says %08llx", v, e);
    }
    return detail;
}

} // namespace

EFrameError::EFrameError(TFrameErrorKind kind, std::string detail, std::uint64_t value,
                         std::uint64_t expected)
    : Exception(ErrorText(kind, detail, value, expected)), kind_(kind), detail_(std::move(detail)),
      value_(value), expected_(expected) {}

bool StartsWithFrameMagic(const std::uint8_t* data, std::size_t size) {
    return size >= kFrameMagicSize && std::memcmp(data, kFrameMagic, kFrameMagicSize) == 0;
}

// Header, little-endian:
//
//     0   4  magic 8F 43 50 53          8   8  TimeSeconds (signed)
//     4   1  version (1)                16  4  TimeNanoseconds
//     5   1  coder                      20  2  Mode
//     6   1  flags                      22  2  name length N
//     7   1  0                          24  N  Name
//                                       24+N 4 CRC-32 of bytes 0 .. 23+N
std::vector<std::uint8_t> FrameHeaderBytes(const TFrameHeader& header) {
    if (header.HasName && !IsPlainName(header.Name)) {
        throw std::invalid_argument("a frame's name is a plain file name of 1..1024 bytes");
    }
    const std::size_t n = header.HasName ? header.Name.size() : 0;
    std::vector<std::uint8_t> bytes(kFrameFixedHeaderSize + n + 4, 0);
    std::uint8_t* p = bytes.data();
    std::memcpy(p, kFrameMagic, kFrameMagicSize);
    p[4] = kFrameVersion;
    p[5] = static_cast<std::uint8_t>(header.Coder);
    p[6] = static_cast<std::uint8_t>((header.HasTime ? kFrameHasTime : 0) |
                                     (header.HasMode ? kFrameHasMode : 0) |
                                     (header.HasName ? kFrameHasName : 0));
    if (header.HasTime) {
        PutLE(p + 8, static_cast<std::uint64_t>(header.TimeSeconds), 8);
        PutLE(p + 16, std::min<std::uint32_t>(header.TimeNanoseconds, 999999999), 4);
    }
    if (header.HasMode) PutLE(p + 20, header.Mode & 0777, 2);
    PutLE(p + 22, n, 2);
    if (n > 0) std::memcpy(p + kFrameFixedHeaderSize, header.Name.data(), n);
    PutLE(p + kFrameFixedHeaderSize + n, Crc32(p, kFrameFixedHeaderSize + n), 4);
    return bytes;
}

// Trailer: magic 8F 45 4E 44, Size (8 bytes), Crc (4 bytes), PayloadCrc (4 bytes).
std::vector<std::uint8_t> FrameTrailerBytes(const TFrameTrailer& trailer) {
    std::vector<std::uint8_t> bytes(kFrameTrailerSize);
    std::memcpy(bytes.data(), kTrailerMagic, kFrameMagicSize);
    PutLE(bytes.data() + 4, trailer.Size, 8);
    PutLE(bytes.data() + 12, trailer.Crc, 4);
    PutLE(bytes.data() + 16, trailer.PayloadCrc, 4);
    return bytes;
}

// ---- checked sources and sinks ----------------------------------------------------------------

void TCheckedSink::Write(const void* buffer, std::size_t count) {
    crc_ = Crc32Update(crc_, buffer, count);
    size_ += count;
    next_.Write(buffer, count);
}

std::size_t TCheckedSource::Read(void* buffer, std::size_t count) {
    const std::size_t n = next_.Read(buffer, count);
    crc_ = Crc32Update(crc_, buffer, n);
    size_ += n;
    return n;
}

// ---- the reader -------------------------------------------------------------------------------

TFrameReader::TFrameReader(TByteSource& source)
    : source_(source), buffer_(kFirstLookahead), payload_(*this) {}

std::size_t TFrameReader::Fill(std::size_t count) {
    if (end_ - begin_ >= count || sourceEnded_) return end_ - begin_;
    if (end_ == buffer_.size() && buffer_.size() < kReadChunk) buffer_.resize(kReadChunk);
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (buffer_.size() < count) buffer_.resize(count);
    while (end_ < count) {
        const std::size_t got = source_.Read(buffer_.data() + end_, buffer_.size() - end_);
        if (got == 0) {
            sourceEnded_ = true;
            break;
        }
        end_ += got;
    }
    return end_ - begin_;
}

void TFrameReader::Consume(std::size_t count) {
    begin_ += count;
    consumed_ += count;
}

bool TFrameReader::NextFrame() {
    if (inFrame_) throw std::logic_error("TFrameReader::NextFrame before FinishFrame");
    const std::size_t available = Fill(kFrameMagicSize);
    if (available == 0 && frames_ > 0) return false;
    if (!StartsWithFrameMagic(Peek(), available)) {
        if (available > 0 && available < kFrameMagicSize &&
            std::memcmp(Peek(), kFrameMagic, available) == 0) {
            RaiseDamaged("truncated header");
        }
        if (frames_ == 0) {
            throw EFrameError(TFrameErrorKind::NotFramed, available == 0 ? "empty" : "");
        }
        RaiseDamaged("bytes after the last frame that start no frame");
    }
    frameStart_ = consumed_;
    ReadHeader();
    inFrame_ = true;
    payload_.Start(header_.Coder != TFrameCoder::Compress);
    return true;
}

void TFrameReader::ReadHeader() {
    if (Fill(kFrameFixedHeaderSize) < 5) RaiseDamaged("truncated header");
    const std::uint8_t version = Peek()[4];
    // Every version keeps the name's length at 22 and the header CRC-32 after the name, so the
    // checksum is judged first: a flipped version byte is damage, and only a sound header of
    // another version is a newer format. A header too short to check says what it can.
    const auto unknownVersion = [&] {
        throw EFrameError(TFrameErrorKind::UnknownVersion, "", version);
    };
    if (Fill(kFrameFixedHeaderSize) < kFrameFixedHeaderSize) {
        if (version != kFrameVersion) unknownVersion();
        RaiseDamaged("truncated header");
    }
    const auto n = static_cast<std::size_t>(GetLE(Peek() + 22, 2));
    const std::size_t size = kFrameFixedHeaderSize + n + 4;
    if (Fill(size) < size) {
        if (version != kFrameVersion) unknownVersion();
        RaiseDamaged("truncated header");
    }
    const std::uint8_t* p = Peek();
    if (Crc32(p, size - 4) != GetLE(p + size - 4, 4)) RaiseDamaged("header checksum mismatch");
    if (version != kFrameVersion) unknownVersion();

    // A header with a sound CRC comes from a writer: unknown values are a newer format.
    if (p[5] < 1 || p[5] > 5) throw EFrameError(TFrameErrorKind::UnknownCoder, "", p[5]);
    if ((p[6] & ~kFrameKnownFlags) != 0 || p[7] != 0) {
        throw EFrameError(TFrameErrorKind::UnknownFlags, "", GetLE(p + 6, 2));
    }
    TFrameHeader h;
    h.Coder = static_cast<TFrameCoder>(p[5]);
    h.HasTime = (p[6] & kFrameHasTime) != 0;
    h.HasMode = (p[6] & kFrameHasMode) != 0;
    h.HasName = (p[6] & kFrameHasName) != 0;
    h.TimeSeconds = static_cast<std::int64_t>(GetLE(p + 8, 8));
    h.TimeNanoseconds = static_cast<std::uint32_t>(GetLE(p + 16, 4));
    h.Mode = static_cast<std::uint32_t>(GetLE(p + 20, 2));
    h.Name.assign(reinterpret_cast<const char*>(p + kFrameFixedHeaderSize), n);
    const bool fieldsSound = h.TimeNanoseconds <= 999999999 && h.Mode <= 0777 &&
                             (h.HasTime || (h.TimeSeconds == 0 && h.TimeNanoseconds == 0)) &&
                             (h.HasMode || h.Mode == 0) &&
                             (h.HasName ? IsPlainName(h.Name) : n == 0);
    if (!fieldsSound) RaiseDamaged("header fields out of range");
    header_ = std::move(h);
    Consume(size);
}

void TFrameReader::TPayloadSource::Start(bool singleStream) {
    singleStream_ = singleStream;
    ended_ = false;
    streams_ = 0;
    left_ = 0;
    bytes_ = 0;
    crc_ = 0;
}

std::size_t TFrameReader::TPayloadSource::Read(void* buffer, std::size_t count) {
    if (ended_ || count == 0) return 0;
    TFrameReader& r = reader_;
    if (left_ == 0) {
        // The next block stream, or the trailer.
        const std::size_t available = r.Fill(6);
        if (available == 0) RaiseDamaged("truncated payload (no trailer)");
        std::int32_t mode;
        const std::int64_t length = BlockStreamClaimedLength(r.Peek(), available, mode);
        if (mode < 0) {
            if (streams_ == 0) RaiseDamaged("empty payload");
            ended_ = true;
            return 0;
        }
        if (singleStream_ && streams_ == 1) RaiseDamaged("more than one stream in the payload");
        if (available < 4) RaiseDamaged("truncated payload");
        left_ = static_cast<std::uint64_t>(length);
        ++streams_;
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, left_));
    std::size_t n;
    if (r.end_ > r.begin_) {
        n = std::min(want, r.end_ - r.begin_);
        std::memcpy(buffer, r.Peek(), n);
        r.Consume(n);
    } else {
        n = r.sourceEnded_ ? 0 : r.source_.Read(buffer, want);
        if (n == 0) {
            r.sourceEnded_ = true;
            RaiseDamaged("truncated payload");
        }
        r.consumed_ += n;
    }
    left_ -= n;
    bytes_ += n;
    crc_ = Crc32Update(crc_, buffer, n);
    return n;
}

TFrameInfo TFrameReader::FinishFrame() {
    if (!inFrame_) throw std::logic_error("TFrameReader::FinishFrame outside a frame");
    std::uint8_t scratch[kFirstLookahead];
    while (payload_.Read(scratch, sizeof scratch) > 0) {
    }
    if (Fill(kFrameTrailerSize) < kFrameTrailerSize) RaiseDamaged("truncated trailer");
    const std::uint8_t* p = Peek();
    if (std::memcmp(p, kTrailerMagic, kFrameMagicSize) != 0) RaiseDamaged("no trailer");
    TFrameInfo info;
    info.Header = header_;
    info.Trailer.Size = GetLE(p + 4, 8);
    info.Trailer.Crc = static_cast<std::uint32_t>(GetLE(p + 12, 4));
    info.Trailer.PayloadCrc = static_cast<std::uint32_t>(GetLE(p + 16, 4));
    Consume(kFrameTrailerSize);
    if (payload_.Crc() != info.Trailer.PayloadCrc) {
        RaiseDamaged(Format("payload CRC-32 %08x, the trailer says %08x", payload_.Crc(),
                            info.Trailer.PayloadCrc));
    }
    info.PayloadBytes = payload_.Bytes();
    info.FrameBytes = consumed_ - frameStart_;
    inFrame_ = false;
    ++frames_;
    return info;
}

// ---- whole runs -------------------------------------------------------------------------------

TFrameInfo EncodeFrame(const TFrameHeader& header, TCompress& settings, TByteSource& in,
                       TByteSink& out) {
    TFrameInfo info;
    info.Header = header;
    const std::vector<std::uint8_t> head = FrameHeaderBytes(header);
    out.Write(head.data(), head.size());
    TCheckedSource source(in);
    TCheckedSink payload(out);
    if (header.Coder == TFrameCoder::Compress) {
        EncodeBlockStream(settings, source, payload);
    } else {
        THuffman huffman;
        TSlideDic slideDic;
        CopyCoderSettings(settings.Huffman(), huffman);
        CopyCoderSettings(settings.SlideDic(), slideDic);
        // The chained coders run one coder over the other's whole output.
        const bool huffmanFirst =
            header.Coder == TFrameCoder::Huffman || header.Coder == TFrameCoder::HuffmanLZ77;
        const bool chained =
            header.Coder == TFrameCoder::LZ77Huffman || header.Coder == TFrameCoder::HuffmanLZ77;
        // The settings' observer hears of both coders, each as its half of a chained run.
        constexpr std::int64_t kHalf = 1 << 20;
        TProgressSlice first(settings.Observer(), 0, kHalf, chained ? 2 * kHalf : kHalf);
        TProgressSlice second(settings.Observer(), kHalf, kHalf, 2 * kHalf);
        if (settings.Observer()) {
            if (huffmanFirst) {
                huffman.SetObserver(&first);
                if (chained) slideDic.SetObserver(&second);
            } else {
                slideDic.SetObserver(&first);
                if (chained) huffman.SetObserver(&second);
            }
        }
        // The whole-stream coders take less than 2^30 bytes: refuse more as they would, at
        // once, instead of holding all of it first.
        if (!ReadAllInto(source, huffmanFirst ? huffman.InStream() : slideDic.InStream(),
                         kMaxDataBytes))
            throw Exception(kInputTooLarge);
        if (huffmanFirst) {
            huffman.Encode();
            if (chained) {
                slideDic.InStream().SwapContents(huffman.OutStream());
                slideDic.Encode();
            }
        } else {
            slideDic.Encode();
            if (chained) {
                huffman.InStream().SwapContents(slideDic.OutStream());
                huffman.Encode();
            }
        }
        const bool lastIsHuffman =
            header.Coder == TFrameCoder::Huffman || header.Coder == TFrameCoder::LZ77Huffman;
        const TMemoryStream& result = lastIsHuffman ? huffman.OutStream() : slideDic.OutStream();
        payload.Write(result.Memory(), static_cast<std::size_t>(result.Size()));
    }
    info.Trailer = {source.Size(), source.Crc(), payload.Crc()};
    const std::vector<std::uint8_t> tail = FrameTrailerBytes(info.Trailer);
    out.Write(tail.data(), tail.size());
    info.PayloadBytes = payload.Size();
    info.FrameBytes = head.size() + info.PayloadBytes + tail.size();
    return info;
}

namespace {

// DecodeBareStream with `observer` hearing of each coder, a chained pair's each as its half.
void DecodeBare(TFrameCoder coder, TBitStream& in, TBitStream& out, TProgressObserver* observer) {
    THuffman huffman;
    TSlideDic slideDic;
    const bool chained = coder == TFrameCoder::LZ77Huffman || coder == TFrameCoder::HuffmanLZ77;
    constexpr std::int64_t kHalf = 1 << 20;
    TProgressSlice first(observer, 0, kHalf, chained ? 2 * kHalf : kHalf);
    TProgressSlice second(observer, kHalf, kHalf, 2 * kHalf);
    TProgressObserver* firstObserver = observer ? &first : nullptr;
    TProgressObserver* secondObserver = observer ? &second : nullptr;
    switch (coder) {
    case TFrameCoder::Huffman:
        huffman.SetObserver(firstObserver);
        huffman.InStream().SwapContents(in);
        huffman.Decode();
        out.SwapContents(huffman.OutStream());
        return;
    case TFrameCoder::LZ77:
        slideDic.SetObserver(firstObserver);
        slideDic.InStream().SwapContents(in);
        slideDic.Decode();
        out.SwapContents(slideDic.OutStream());
        return;
    case TFrameCoder::LZ77Huffman:
        huffman.SetObserver(firstObserver);
        slideDic.SetObserver(secondObserver);
        huffman.InStream().SwapContents(in);
        huffman.Decode();
        slideDic.InStream().SwapContents(huffman.OutStream());
        slideDic.Decode();
        out.SwapContents(slideDic.OutStream());
        return;
    case TFrameCoder::HuffmanLZ77:
        slideDic.SetObserver(firstObserver);
        huffman.SetObserver(secondObserver);
        slideDic.InStream().SwapContents(in);
        slideDic.Decode();
        huffman.InStream().SwapContents(slideDic.OutStream());
        huffman.Decode();
        out.SwapContents(huffman.OutStream());
        return;
    case TFrameCoder::Compress:
        break;
    }
    throw std::invalid_argument("DecodeBareStream: not a whole-stream coder");
}

} // namespace

void DecodeBareStream(TFrameCoder coder, TBitStream& in, TBitStream& out) {
    DecodeBare(coder, in, out, nullptr);
}

std::vector<TFrameInfo> DecodeFrames(TByteSource& in, TByteSink& out, int threads,
                                     const TFrameCheck& check) {
    return DecodeFrames(in, out, threads, check, nullptr);
}

std::vector<TFrameInfo> DecodeFrames(TByteSource& in, TByteSink& out, int threads,
                                     const TFrameCheck& check, TProgressObserver* observer) {
    std::vector<TFrameInfo> frames;
    TFrameReader reader(in);
    while (reader.NextFrame()) {
        const TFrameHeader& header = reader.Header();
        if (check) check(header);
        TCheckedSink sink(out);
        try {
            if (header.Coder == TFrameCoder::Compress) {
                TCompress coder;
                coder.SetThreads(threads);
                DecodeBlockStream(coder, reader.Payload(), sink);
            } else {
                TBitStream payload;
                TBitStream result;
                // No bare stream is longer: a payload going on past it is damage.
                if (!ReadAllInto(reader.Payload(), payload, kLongestWholeStream))
                    RaiseDamaged(kCanNotDecode);
                DecodeBare(header.Coder, payload, result, observer);
                sink.Write(result.Memory(), static_cast<std::size_t>(result.Size()));
            }
        } catch (const Exception& e) {
            // The coders' data errors are plain Exceptions: inside a frame they mean damage.
            // File errors and the reader's own verdicts pass as they are.
            if (typeid(e) != typeid(Exception)) throw;
            RaiseDamaged(e.Message());
        }
        TFrameInfo info = reader.FinishFrame();
        if (sink.Size() != info.Trailer.Size) {
            throw EFrameError(TFrameErrorKind::SizeMismatch, "", sink.Size(), info.Trailer.Size);
        }
        if (sink.Crc() != info.Trailer.Crc) {
            throw EFrameError(TFrameErrorKind::ChecksumMismatch, "", sink.Crc(), info.Trailer.Crc);
        }
        frames.push_back(std::move(info));
    }
    return frames;
}

} // namespace cps
