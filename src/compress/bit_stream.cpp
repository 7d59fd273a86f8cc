// TBitStream's bit operations. Each call gathers the (at most 5) touched stream bytes into one
// 64-bit accumulator, works on it with shifts and masks, and scatters the result back, so a
// call costs a handful of instructions whatever the alignment.
#include "cps/bit_stream.h"

#include "cps/errors.h"

#include <cstring>

namespace cps {

namespace {

inline std::uint64_t LowMask(int n) {
    return n >= 64 ? ~0ULL : ((1ULL << n) - 1);
}

// Little-endian and big-endian gathers of `n` (<= 8) bytes.
inline std::uint64_t LoadLE(const std::uint8_t* p, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
inline void StoreLE(std::uint8_t* p, int n, std::uint64_t v) {
    for (int i = 0; i < n; ++i, v >>= 8) p[i] = static_cast<std::uint8_t>(v);
}
inline std::uint64_t LoadBE(const std::uint8_t* p, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}
inline void StoreBE(std::uint8_t* p, int n, std::uint64_t v) {
    for (int i = n - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<std::uint8_t>(v);
}

} // namespace

std::int64_t TBitStream::Read(void* buffer, std::int64_t count) {
    std::int64_t n = TMemoryStream::Read(buffer, count);
    bitPosition_ = 0;
    return n;
}

std::int64_t TBitStream::Write(const void* buffer, std::int64_t count) {
    std::int64_t n = TMemoryStream::Write(buffer, count);
    bitPosition_ = 0;
    return n;
}

void TBitStream::SetBitPosition(std::int32_t value) {
    if (value < 0 || value > 7)
        throw ERangeError(
            Format("BitPosition %d is not within the range of %d..%d .", value, 0, 7));
    bitPosition_ = value;
}

std::int32_t TBitStream::ReadBits(void* buffer, std::int32_t count) {
    const std::int64_t pos = Position();
    if (pos < 0 || bitPosition_ < 0 || bitPosition_ > 7 || count < 1 || count > 32) return 0;
    const std::int64_t bytesLeft = Size() - pos;
    if (bytesLeft <= 0) return 0;
    // (bytesLeft * 8) cannot overflow 64 bits for any real stream.
    const std::int64_t available = bytesLeft * 8 - bitPosition_;
    if (available <= 0) return 0;
    const int n = count < available ? count : static_cast<int>(available);
    const int span = (bitPosition_ + n + 7) / 8; // stream bytes that hold the n bits
    const int outBytes = (n + 7) / 8;
    const std::uint8_t* src = Memory() + pos;
    auto* out = static_cast<std::uint8_t*>(buffer);
    if (lowBitFirst_) {
        std::uint64_t v = (LoadLE(src, span) >> bitPosition_) & LowMask(n);
        StoreLE(out, outBytes, v);
    } else {
        // Big-endian view: the first stream bit is the most significant of the span.
        std::uint64_t v = (LoadBE(src, span) >> (span * 8 - bitPosition_ - n)) & LowMask(n);
        StoreBE(out, outBytes, v << (outBytes * 8 - n));
    }
    const int advanced = bitPosition_ + n;
    SetPosition(pos + advanced / 8);
    bitPosition_ = advanced % 8;
    return n;
}

std::int32_t TBitStream::WriteBits(const void* buffer, std::int32_t count) {
    const std::int64_t pos = Position();
    if (pos < 0 || bitPosition_ < 0 || bitPosition_ > 7 || count < 1 || count > 32) return 0;
    const int inBytes = (count + 7) / 8;
    const int span = (bitPosition_ + count + 7) / 8;
    if (Size() < pos + span) GrowZeroed(pos + span);
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::uint8_t* dst = Memory() + pos;
    const std::uint64_t mask = LowMask(count);
    if (lowBitFirst_) {
        std::uint64_t v = LoadLE(in, inBytes) & mask;
        std::uint64_t acc = LoadLE(dst, span);
        acc = (acc & ~(mask << bitPosition_)) | (v << bitPosition_);
        StoreLE(dst, span, acc);
    } else {
        std::uint64_t v = (LoadBE(in, inBytes) >> (inBytes * 8 - count)) & mask;
        const int shift = span * 8 - bitPosition_ - count;
        std::uint64_t acc = LoadBE(dst, span);
        acc = (acc & ~(mask << shift)) | (v << shift);
        StoreBE(dst, span, acc);
    }
    const int advanced = bitPosition_ + count;
    SetPosition(pos + advanced / 8);
    bitPosition_ = advanced % 8;
    return count;
}

} // namespace cps
