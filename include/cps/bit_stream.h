// TBitStream: the memory stream that also reads and writes runs of 1 to 32 bits at any bit
// offset. Every coder and the archiver use it; all stored data of the system is written with
// LowBitFirst true.
//
// Bit order. Byte k of the stream carries stream bits 8k .. 8k+7. With LowBitFirst true,
// stream bit 8k+i is bit i of byte k (value 2^i); with it false, bit i counted from the most
// significant end (value 2^(7-i)). Caller buffers are bit sequences the same way, so with
// LowBitFirst true an n-bit little-endian integer is written and read back as the number:
//
//     WriteBits(5, 3); WriteBits(0x1A5, 9)   ->   bytes 2D 0D
//       byte 0: bit 0..2 = 101 (5), bit 3..7 = first five bits of 0x1A5
//       byte 1: bit 0..3 = the remaining four bits, bits 4..7 still 0
//
// The next bit read or written is stream bit 8 x Position + BitPosition. The byte operations
// Read and Write ignore BitPosition and reset it to 0.
#pragma once

#include "cps/memory_stream.h"

#include <cstdint>

namespace cps {
#pragma GCC visibility push(default) // the library's public interface

class TBitStream : public TMemoryStream {
public:
    TBitStream() = default;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;

    // Reads up to `count` (1..32) bits into buffer bits 0.., writing exactly ceil(n/8) bytes;
    // returns the number of bits read (0 for bad arguments or at the end of the data).
    virtual std::int32_t ReadBits(void* buffer, std::int32_t count);
    // Writes `count` (1..32) bits from the buffer, keeping every other bit of the bytes touched
    // and growing the stream with zero bytes; returns count (0 for bad arguments).
    virtual std::int32_t WriteBits(const void* buffer, std::int32_t count);

    // Convenience forms for integers (LowBitFirst true): the value read, bits missing at the
    // end of the data reading as 0; and writing the low `count` bits of a value.
    std::uint32_t ReadValue(std::int32_t count) {
        std::uint32_t v = 0;
        ReadBits(&v, count);
        return v;
    }
    std::int32_t WriteValue(std::uint32_t value, std::int32_t count) {
        return WriteBits(&value, count);
    }

    std::int32_t BitPosition() const { return bitPosition_; }
    // 0..7 is stored; anything else raises ERangeError and keeps the stored value.
    void SetBitPosition(std::int32_t value);
    // Position and BitPosition together, as every coder repositions.
    void Seek(std::int64_t position, std::int32_t bitPosition = 0) {
        SetPosition(position);
        SetBitPosition(bitPosition);
    }

    bool LowBitFirst() const { return lowBitFirst_; }
    void SetLowBitFirst(bool value) { lowBitFirst_ = value; }

private:
    std::int32_t bitPosition_ = 0;
    bool lowBitFirst_ = false;
};

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "ReadValue/WriteValue pass integers as little-endian bit buffers");

#pragma GCC visibility pop
} // namespace cps
