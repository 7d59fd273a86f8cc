// The LZ77 coded form's writer, shared by both encoders (the exact one of
// slide_dic_encode.cpp and the optimal parse of optimal_parse.cpp): the 7-byte header, the
// token bits and the final patch of the size fields.
//
//     header   32 bits DataBytes x 4 + 2 (patched at the end), 3 bits ExtraBits (patched),
//              11 bits DicSize div 1024, 2 bits LazyCount, 8 bits MaxMatch - 8
//     literal  9 bits: 0, then the byte
//     match    1, mlPat[L-3] (mlLen[L-3] bits), diPat[b-1] (diLen[b-1] bits), D in b bits
//
// TTokenWriter gathers the token bits, least significant bit first, in a 64-bit accumulator
// and flushes them four bytes at a time: the same bytes as WriteBits calls one after another
// on a fresh stream.
#pragma once

#include "compress/lz77_tables.h"
#include "cps/common.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace cps {

constexpr std::int64_t kLZ77HeaderBytes = 7;
static_assert(1 + kLengthCodeMaxBits + kBitCountCodeMaxBits <= 32,
              "flag, length code and bit-count code go out in one 32-bit write");

class TTokenWriter {
public:
    // `expected`: the bytes the tokens will most likely take (the buffer grows past it).
    explicit TTokenWriter(std::size_t expected) : bytes_(expected + 8) {}

    void Put(std::uint32_t value, int count) { // value < 2^count, count <= 32
        acc_ |= std::uint64_t{value} << fill_;
        fill_ += count;
        if (fill_ >= 32) {
            if (bytes_.size() - used_ < 4) bytes_.resize(bytes_.size() * 2);
            std::uint8_t* const b = bytes_.data() + used_;
            b[0] = static_cast<std::uint8_t>(acc_);
            b[1] = static_cast<std::uint8_t>(acc_ >> 8);
            b[2] = static_cast<std::uint8_t>(acc_ >> 16);
            b[3] = static_cast<std::uint8_t>(acc_ >> 24);
            used_ += 4;
            acc_ >>= 32;
            fill_ -= 32;
        }
    }

    void PutLiteral(std::uint8_t byte) { Put(std::uint32_t{byte} * 2, 9); }

    // A match of `length` (3..256) at `distance` whose bit count is `b`; returns its bits.
    int PutMatch(std::int32_t length, std::int32_t distance, std::int32_t b) {
        const std::int32_t k = length - kMinMatch;
        const int codeBits = 1 + mlLen[k] + diLen[b - 1];
        Put(1u + std::uint32_t{mlPat[k]} * 2u + (std::uint32_t{diPat[b - 1]} << (mlLen[k] + 1)),
            codeBits);
        Put(static_cast<std::uint32_t>(distance), b);
        return codeBits + b;
    }

    // The bytes written, the last one partly filled.
    std::pair<const std::uint8_t*, std::size_t> Finish() {
        if (bytes_.size() - used_ < 4) bytes_.resize(bytes_.size() + 4);
        for (; fill_ > 0; fill_ -= 8) {
            bytes_[used_++] = static_cast<std::uint8_t>(acc_);
            acc_ >>= 8;
        }
        fill_ = 0;
        return {bytes_.data(), used_};
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t used_ = 0;
    std::uint64_t acc_ = 0;
    int fill_ = 0;
};

// Empties `out` and writes the coded form's header with its size fields 0.
inline void WriteLZ77Header(TBitStream& out, std::int32_t dicSize, std::int32_t lazyCount,
                            std::int32_t maxMatch) {
    out.Clear();
    out.SetBitPosition(0);
    out.WriteValue(0, 32); // DataBytes and ExtraBits: patched by FinishLZ77Stream
    out.WriteValue(0, 3);
    out.WriteValue(static_cast<std::uint32_t>(dicSize / 1024), 11);
    out.WriteValue(static_cast<std::uint32_t>(lazyCount), 2);
    out.WriteValue(static_cast<std::uint32_t>(maxMatch - 8), 8);
}

// The tokens after the header, then the header's size fields; returns the stream's size.
// totalBits div 8 must fit DataBytes (the callers fall back to the stored form before).
inline std::int32_t FinishLZ77Stream(TBitStream& out, TTokenWriter& tokens,
                                     std::int64_t totalBits) {
    const auto bytes = tokens.Finish();
    out.Seek(kLZ77HeaderBytes);
    if (bytes.second > 0) out.Write(bytes.first, static_cast<std::int64_t>(bytes.second));
    out.Seek(0, 0);
    out.WriteValue(static_cast<std::uint32_t>((totalBits / 8) * 4 + kModeLZ77), 32);
    out.WriteValue(static_cast<std::uint32_t>(totalBits % 8), 3);
    return static_cast<std::int32_t>(out.Size());
}

} // namespace cps
