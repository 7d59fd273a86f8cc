// TSlideDic's life cycle and its decoding half: construction, Clear, SwapStreams, the header
// check, the stored-form decoder and the coded-form decoder.
//
// The coded form (the layout is drawn in slide_dic.h) is a 7-byte header and a run of tokens:
//
//     literal   0 bbbbbbbb                         9 bits, the byte least significant bit first
//     match     1 <length code> <bit-count code> <distance in b bits>
//
// The plain decoding rule (kept as a literal loop in tests/reference/) keeps a count K of token
// bits consumed, repositions InStream at bit K before every field, reads the field with ReadBits
// and recognises a code by comparing it with the table entries one after another (lowest index
// first, only the entries the stream's MaxMatch and DicSize admit). This file decodes the same
// bytes, with the same errors at the same tokens, in a tight loop:
//
//   * a 64-bit bit buffer over InStream's memory, refilled before every token without a branch
//     (a token is at most 1 + 13 + 8 + 16 = 38 bits, six literals 54); bits past the end of the
//     stream read as 0, as ReadBits leaves them in the reference;
//   * a run of literals, up to six, taken from one buffer: their flags counted at once, their
//     bytes gathered into one word;
//   * one table lookup per code (lz77_tables.h): both codes are complete prefix codes, so the
//     next 13 (8) stream bits name exactly the entry the linear scan would stop at, and "no
//     admitted entry is equal" becomes "that entry's index is above the admitted limit"; where
//     the two codes of a match end within 12 bits, one lookup of both;
//   * match copies in 32-byte chunks from distance 32, 16-byte ones from 16, 8-byte ones from 8
//     (a chunk then never reads a byte it writes, so the result equals the byte-by-byte copy),
//     a fill for distance 1, and for distances 2..7 the first bytes one by one, then 8-byte
//     chunks a whole number of periods back.
//
// What the encoder never writes is decoded strictly within the tables and the output:
//   * a MaxMatch field above 248 admits the 254 length entries there are (lengths 3..256);
//   * a DicSize field whose BitCount(D - M) is above 16, or with D < M (D = 0), admits the 16
//     bit-count entries there are;
//   * a distance of 0, or one reaching before the first byte decoded, is "Can not decode";
//   * the output may not grow past the caller's limit, nor past kMaxDataBytes (no encoder of
//     ours codes a larger input), and it grows with the bytes actually decoded, never from the
//     header's claims; so it never takes more than the limit plus kOutSlack bytes.
#include "cps/slide_dic.h"

#include "compress/cpu_features.h"
#include "compress/level_parse.h"
#include "compress/lz77_tables.h"
#include "compress/match_search.h"
#include "compress/test_seams.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace cps {

namespace {

// The coded form's fixed header, bytes 0-6.
constexpr std::int64_t kHeaderBytes = 7;
// The longest match token: flag, longest length code, longest bit-count code, 16 distance bits.
constexpr unsigned kMaxTokenBits = 1 + kLengthCodeMaxBits + kBitCountCodeMaxBits + 16;
static_assert(kMaxTokenBits <= 56, "one refill must cover a whole token");
constexpr int kMaxLength = kMinMatch + kLengthCodes - 1; // 256
// Literals decoded from one refill: six 9-bit tokens fit the 56 bits a refill leaves.
constexpr int kBatchLiterals = 6;
constexpr unsigned kBatchBits = 9 * kBatchLiterals;
static_assert(kBatchBits <= 56 && kMaxTokenBits <= kBatchBits, "one refill covers a batch");
constexpr std::uint64_t kLiteralFlags = 0x0000201008040201ull; // bits 0, 9, .., 45
constexpr std::uint64_t kLiteralSentinel = std::uint64_t{1} << kBatchBits;
static_assert(kLiteralFlags ==
                  (1ull | 1ull << 9 | 1ull << 18 | 1ull << 27 | 1ull << 36 | 1ull << 45),
              "one flag per literal of a batch");
// Room kept free behind the output position: a whole match plus the overrun of chunk copies
// (at most 31 bytes).
constexpr std::int64_t kOutSlack = kMaxLength + 32;

inline std::uint64_t LoadLE64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v); // little-endian host (checked in bit_stream.h)
    return v;
}

// The stream bits from `next` on, least significant bit first. Peeking past the end gives zeros.
class TTokenBits {
public:
    TTokenBits(const std::uint8_t* begin, const std::uint8_t* end) : next_(begin), end_(end) {}

    // Afterwards at least 56 bits are valid in Buffer.
    void Refill() {
        if (end_ - next_ >= 8) {
            // Branch-free refill: the whole bytes that fit are taken; the partial byte's low
            // bits above Avail are the stream's true next bits, ORed in again next time.
            buffer_ |= LoadLE64(next_) << avail_;
            next_ += (63 - avail_) >> 3;
            avail_ |= 56;
        } else {
            while (avail_ <= 56) {
                const std::uint64_t byte = next_ < end_ ? *next_++ : 0;
                buffer_ |= byte << avail_;
                avail_ += 8;
            }
        }
    }
    std::uint64_t Buffer() const { return buffer_; }
    unsigned Avail() const { return avail_; }
    void Consume(unsigned n) {
        buffer_ >>= n;
        avail_ -= n;
    }

private:
    const std::uint8_t* next_;
    const std::uint8_t* end_;
    std::uint64_t buffer_ = 0;
    unsigned avail_ = 0;
};

// The output: OutStream's memory, written through a pointer and grown geometrically up to
// limit + kOutSlack, so that kOutSlack bytes are always writable behind the position. Size is
// trimmed to the bytes decoded before returning and before raising.
class TOutput {
public:
    TOutput(TBitStream& stream, std::int64_t expected, std::int64_t limit)
        : stream_(stream), limit_(limit) {
        Grow(std::min(expected, limit) + kOutSlack);
    }
    std::int64_t Limit() const { return limit_; }
    std::uint8_t* Base() const { return base_; }
    // The last position behind which kOutSlack bytes are writable.
    std::int64_t RoomEnd() const { return capacity_ - kOutSlack; }
    void MakeRoom(std::int64_t pos) {
        try {
            Grow(std::max(capacity_ * 2, pos + kOutSlack));
        } catch (...) { // out of memory: OutStream still holds exactly the bytes decoded
            Finish(pos);
            throw;
        }
    }
    std::int32_t Finish(std::int64_t pos) {
        stream_.SetSize(pos);
        stream_.SetPosition(pos);
        return static_cast<std::int32_t>(pos);
    }
    [[noreturn]] void Fail(std::int64_t pos) {
        Finish(pos);
        RaiseDataError(kCanNotDecode);
    }
    // Past the caller's limit: EDecodeLimit; past what the format can describe (the limit is
    // kMaxDataBytes then): the plain data error it always was.
    [[noreturn]] void FailLimit(std::int64_t pos) {
        Finish(pos);
        if (limit_ >= kMaxDataBytes) RaiseDataError(kCanNotDecode);
        RaiseDecodeLimit();
    }

private:
    void Grow(std::int64_t capacity) {
        const std::int64_t most = limit_ + kOutSlack;
        capacity = std::min(capacity, most);
        stream_.Reserve(capacity, most);
        stream_.SetSize(capacity);
        base_ = stream_.Memory();
        capacity_ = capacity;
    }

    TBitStream& stream_;
    const std::int64_t limit_;
    std::uint8_t* base_ = nullptr;
    std::int64_t capacity_ = 0;
};

// Copies `Chunk` bytes at a time from `src` to `dst` until `stop` is reached or passed. With
// `src` at least Chunk bytes behind `dst`, every chunk reads only bytes already final.
template <std::size_t Chunk>
inline void CopyChunks(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* stop) {
    do {
        std::memcpy(dst, src, Chunk);
        dst += Chunk;
        src += Chunk;
    } while (dst < stop);
}

// The L bytes that begin `dist` bytes back, appended byte by byte in increasing order. The
// copies below equal that loop and may write up to 31 bytes past the match (the slack).
inline void CopyMatch(std::uint8_t* dst, std::uint32_t dist, std::uint32_t length) {
    const std::uint8_t* src = dst - dist;
    std::uint8_t* const stop = dst + length;
    if (dist >= 32) {
        CopyChunks<32>(dst, src, stop); // one pass for the matches up to 32 bytes long
    } else if (dist >= 16) {
        CopyChunks<16>(dst, src, stop);
    } else if (dist >= 8) {
        CopyChunks<8>(dst, src, stop);
    } else if (dist == 1) {
        std::memset(dst, *src, length);
    } else {
        // Period dist < 8: the first `step` bytes one by one, step the smallest multiple of
        // dist that is at least 8; from there dst[i] = dst[i - dist] = dst[i - step], and a
        // chunk of 8 reads only final bytes.
        const std::uint32_t step = (8 + dist - 1) / dist * dist;
        const std::uint32_t head = std::min(length, step);
        for (std::uint32_t i = 0; i < head; ++i) dst[i] = src[i];
        for (std::uint8_t* p = dst + head; p < stop; p += 8) std::memcpy(p, p - step, 8);
    }
}

// Decodes the tokens of a coded form whose size has been checked by CheckHeader, giving at
// most `limit` bytes. With an observer, the room check doubles as the progress check: the
// room is cut to kProgressStep bytes past the current position, so the loop itself gains no
// test. Compiled twice below, the loop is the same source either way.
__attribute__((always_inline)) inline std::int32_t
DecodeTokensBody(const std::uint8_t* in, std::int64_t size, TBitStream& out, std::int64_t limit,
                 TProgressObserver* observer) {
    const std::uint32_t w =
        in[0] | in[1] << 8 | in[2] << 16 | static_cast<std::uint32_t>(in[3]) << 24;
    const std::uint32_t extraBits = in[4] & 7u;
    const std::int32_t dicSize = ((in[4] >> 3) | (in[5] & 0x3Fu) << 5) * 1024;
    const std::int32_t maxMatch = in[6] + 8;
    const std::int64_t totalBits = std::int64_t{w >> 2} * 8 + extraBits;
    const std::int64_t streamBits = (size - kHeaderBytes) * 8;

    // The admitted entries: lengths 3 .. MaxMatch and bit counts 1 .. BitCount(D - M), both
    // cut to the tables (D - M is taken as unsigned, so D < M gives 32 before the cut).
    const std::uint32_t lastLength =
        static_cast<std::uint32_t>(std::min(maxMatch - 3, kLengthCodes - 1));
    const std::uint32_t bitCounts = static_cast<std::uint32_t>(
        std::min(BitCount(static_cast<std::uint32_t>(dicSize - maxMatch)), kBitCountCodes));

    TTokenBits bits(in + kHeaderBytes, in + size);
    // A literal is 9 bits and becomes a byte, a match of at least 13 bits at most 256 bytes:
    // start with room for a typical text ratio and let the output grow with what is decoded.
    TOutput output(out, totalBits / 8 * 3 + 4096, std::min(limit, kMaxDataBytes));
    const std::int64_t most = output.Limit();
    std::uint8_t* o = output.Base();
    std::int64_t pos = 0; // bytes decoded
    std::int64_t k = 0;   // token bits consumed

    // A token begins while k < TotalBits and at least 9 stream bits are left (fewer: the quiet
    // end); TotalBits never exceeds the stream's bits, so this is one comparison.
    const std::int64_t lastStart = std::min(totalBits - 1, streamBits - 9);
    std::int64_t roomEnd = observer != nullptr ? 0 : output.RoomEnd();
    while (k <= lastStart) {
        bits.Refill(); // branch-free while 8 bytes are left; a no-op when full
        if (pos > roomEnd) {
            if (pos > output.RoomEnd()) output.MakeRoom(pos);
            o = output.Base();
            roomEnd = output.RoomEnd();
            if (observer != nullptr) {
                CheckProgress(observer, kHeaderBytes + k / 8, size);
                roomEnd = std::min(roomEnd, pos + kProgressStep);
            }
        }
        const std::uint64_t buffer = bits.Buffer();
        if ((buffer & 1) == 0) {
            // A run of literals, up to kBatchLiterals from the one buffer: their flags sit
            // at bits 0, 9, 18, ..; the first flag set (or the sentinel above the last)
            // counts them. All six bytes are stored in one word (the room behind pos takes
            // its eight), and pos moves by the count, cut to the tokens that begin by
            // lastStart and to the limit: so the next token, and a failure, come exactly
            // where the one-by-one loop has them.
            std::uint32_t count = static_cast<std::uint32_t>(__builtin_ctzll(
                                      (buffer & kLiteralFlags) | kLiteralSentinel)) /
                                  9;
            if (lastStart - k < kBatchBits)
                count = static_cast<std::uint32_t>(
                    std::min<std::int64_t>(count, (lastStart - k) / 9 + 1));
            if (pos + count > most) {
                if (pos >= most) output.FailLimit(pos);
                count = static_cast<std::uint32_t>(most - pos);
            }
            // Byte i sits at bits 1 + 9i .. 8 + 9i: shifted by 1 + i it lands in byte i.
            const std::uint64_t bytes =
                ((buffer >> 1) & 0xFFull) | ((buffer >> 2) & 0xFF00ull) |
                ((buffer >> 3) & 0xFF0000ull) | ((buffer >> 4) & 0xFF000000ull) |
                ((buffer >> 5) & 0xFF00000000ull) | ((buffer >> 6) & 0xFF0000000000ull);
            std::memcpy(o + pos, &bytes, 8);
            pos += count;
            bits.Consume(9 * count);
            k += 9 * count;
            continue;
        }
        // Both codes from one lookup where they fit its 12 bits, else one after the other.
        std::uint32_t lengthIndex, countIndex;
        unsigned codeBits; // the flag and both codes
        const std::uint32_t pair =
            kMatchCodesLookup[(buffer >> 1) & ((1u << kMatchCodesLookupBits) - 1)];
        if (pair >= (1u << kMatchCodesBitsShift)) {
            lengthIndex = pair & 0xFF;
            countIndex = (pair >> 8) & 0x0F;
            codeBits = 1 + (pair >> kMatchCodesBitsShift);
        } else {
            unsigned lengthBits;
            if (pair != 0) {
                lengthIndex = pair & 0xFF;
                lengthBits = 1 + (pair >> 8);
            } else {
                const std::uint32_t lengthEntry =
                    kLengthLookup[(buffer >> 1) & ((1u << kLengthLookupBits) - 1)];
                lengthIndex = lengthEntry & ((1u << kLengthLookupShift) - 1);
                lengthBits = 1 + (lengthEntry >> kLengthLookupShift);
            }
            const std::uint32_t countEntry = kBitCountLookup[(buffer >> lengthBits) & 0xFF];
            countIndex = countEntry & ((1u << kBitCountLookupShift) - 1);
            codeBits = lengthBits + (countEntry >> kBitCountLookupShift);
        }
        if (lengthIndex > lastLength) output.Fail(pos);
        if (countIndex >= bitCounts) output.Fail(pos);
        k += codeBits;

        const unsigned b = countIndex + 1;
        if (k + b > streamBits) output.Fail(pos); // the distance runs past the stream
        const std::uint32_t dist =
            static_cast<std::uint32_t>((buffer >> codeBits) & ((1u << b) - 1));
        bits.Consume(codeBits + b);
        k += b;

        const std::uint32_t length = lengthIndex + kMinMatch;
        if (dist == 0 || dist > pos) output.Fail(pos);
        if (pos + length > most) output.FailLimit(pos);
        CopyMatch(o + pos, dist, length);
        pos += length;
    }
    return output.Finish(pos);
}

std::int32_t DecodeTokensPlain(const std::uint8_t* in, std::int64_t size, TBitStream& out,
                               std::int64_t limit, TProgressObserver* observer) {
    return DecodeTokensBody(in, size, out, limit, observer);
}

std::atomic<bool> forcePlain{false};

#if defined(__x86_64__)
// With BMI2 a shift takes its count from any register and leaves the flags alone (the loop
// shifts by a variable count several times a token): 2.5-4 % less processor time on the
// development machine. Asked of the processor once.
__attribute__((target("bmi,bmi2"))) std::int32_t
DecodeTokensBmi2(const std::uint8_t* in, std::int64_t size, TBitStream& out, std::int64_t limit,
                 TProgressObserver* observer) {
    return DecodeTokensBody(in, size, out, limit, observer);
}

#endif

std::int32_t DecodeTokens(const std::uint8_t* in, std::int64_t size, TBitStream& out,
                          std::int64_t limit, TProgressObserver* observer) {
#if defined(__x86_64__)
    if (HaveBmi2() && !forcePlain.load(std::memory_order_relaxed))
        return DecodeTokensBmi2(in, size, out, limit, observer);
#endif
    return DecodeTokensPlain(in, size, out, limit, observer);
}

} // namespace

void ForceLZ77PlainDecoder(bool force) {
    forcePlain.store(force, std::memory_order_relaxed);
}

TSlideDic::TSlideDic()
    : InStream_(std::make_unique<TBitStream>()), OutStream_(std::make_unique<TBitStream>()) {
    InStream_->SetLowBitFirst(true);
    OutStream_->SetLowBitFirst(true);
    ResetHash();
    MatchLengthCounts_.fill(0);
    PositionBitsCounts_.fill(0);
}

// The members go in reverse order of creation: the finder and the chains, then OutStream and
// InStream. (Clear would first rebuild the chain pool only to drop it again.)
TSlideDic::~TSlideDic() = default;

std::int32_t TSlideDic::CheckHeader() {
    TBitStream& in = *InStream_;
    in.Seek(0, 0);
    std::uint32_t w = 0;
    if (in.ReadBits(&w, 32) < 32) return -1;
    if (w % 4 == kModeStored) return in.Size() == std::int64_t{w / 4} + 4 ? 0 : -1;
    std::uint32_t e = 0;
    in.ReadBits(&e, 3);
    const std::int64_t n = std::int64_t{w / 4} + (e != 0 ? 1 : 0);
    return in.Size() == n + kHeaderBytes ? 1 : -1;
}

std::int32_t TSlideDic::Decode() {
    const std::uint32_t start = GetTickCount();
    ElapsedTime_ = start;
    const std::int32_t form = CheckHeader();
    if (form == -1) RaiseDataError(kNotLZ77Data);
    std::int32_t result;
    if (form == 0) {
        result = DecodeStored();
    } else {
        OutStream_->ClearKeeping(kKeptStreamBytes);
        OutStream_->SetBitPosition(0);
        Position_ = 0;
        InData_ = nullptr;
        result = DecodeTokens(InStream_->Memory(), InStream_->Size(), *OutStream_, DecodeLimit_,
                              Observer_);
    }
    ElapsedTime_ = GetTickCount() - start;
    return result;
}

std::int32_t TSlideDic::DecodeStored() {
    TBitStream& in = *InStream_;
    TBitStream& out = *OutStream_;
    out.ClearKeeping(kKeptStreamBytes);
    out.SetBitPosition(0);
    in.Seek(0, 0);
    std::uint32_t w = 0;
    in.ReadBits(&w, 32);
    const std::int64_t n = w / 4;
    if (in.Size() != n + 4) RaiseDataError(kNotLZ77Data);
    if (n > DecodeLimit_) RaiseDecodeLimit();
    if (n > 0) out.Write(in.Memory() + 4, n);
    return static_cast<std::int32_t>(n);
}

void TSlideDic::SwapStreams() {
    InStream_->SwapContents(*OutStream_);
    InStream_->Seek(0, 0);
    OutStream_->Seek(0, 0);
}

void TSlideDic::Clear() {
    Position_ = 0;
    InData_ = nullptr;
    ResetHash();
    MatchLengthCounts_.fill(0);
    PositionBitsCounts_.fill(0);
    OutStream_->ClearKeeping(kKeptStreamBytes);
    OutStream_->SetBitPosition(0);
    InStream_->ClearKeeping(kKeptStreamBytes);
    InStream_->SetBitPosition(0);
}

std::string TSlideDic::ElapsedText() const {
    return ElapsedTimeText(ElapsedTime_);
}

} // namespace cps
