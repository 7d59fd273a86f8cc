// The literal LZ77 decoder (see the header). Slow on purpose: every step is the plain rule.
#include "lz77_decode_reference.h"

#include "compress/lz77_tables.h"
#include "cps/common.h"

namespace cps::reference {

namespace {

// `got` receives the number of bits actually read, which is how callers tell a field cut off by
// the end of the stream from a complete one.
std::uint32_t Read(TBitStream& in, std::int32_t count, std::int32_t* got = nullptr) {
    std::uint32_t v = 0;
    std::int32_t n = in.ReadBits(&v, count);
    if (got) *got = n;
    return v;
}

// Bit `k` counts from the first token, which follows the 7 header bytes. Bit 23 is therefore byte
// 9, bit 7.
void SeekBit(TBitStream& in, std::int64_t k) {
    in.Seek(7 + k / 8, static_cast<int>(k % 8));
}

std::int32_t DecodeStored(TBitStream& in, TBitStream& out) {
    out.Clear();
    out.SetBitPosition(0);
    in.Seek(0, 0);
    std::int64_t n = Read(in, 32) / 4;
    if (in.Size() != n + 4) RaiseDataError(kNotLZ77Data);
    for (std::int64_t i = 0; i < n; ++i) out.Write(in.Memory() + 4 + i, 1);
    return static_cast<std::int32_t>(n);
}

} // namespace

std::int32_t LZ77CheckHeader(TBitStream& in) {
    in.Seek(0, 0);
    std::int32_t got = 0;
    std::uint32_t w = Read(in, 32, &got);
    if (got < 32) return -1;
    if (w % 4 == 0) return in.Size() == std::int64_t{w / 4} + 4 ? 0 : -1;
    std::uint32_t e = Read(in, 3);
    // A partly filled last byte counts as a whole one. With w = 10 and e = 7 there are 2 + 1 token
    // bytes, so the stream must be 10 bytes long.
    std::int64_t n = w / 4 + (e != 0 ? 1 : 0);
    return in.Size() == n + 7 ? 1 : -1;
}

std::int32_t LZ77Decode(TBitStream& in, TBitStream& out) {
    std::int32_t r = LZ77CheckHeader(in);
    if (r == -1) RaiseDataError(kNotLZ77Data);
    if (r == 0) return DecodeStored(in, out);

    in.Seek(0, 0);
    std::uint32_t w = Read(in, 32);
    std::uint32_t e = Read(in, 3);
    in.Seek(6, 0);
    std::uint32_t m8 = Read(in, 8);
    in.Seek(4, 3);
    std::uint32_t d11 = Read(in, 11);
    std::int64_t totalBits = std::int64_t{w / 4} * 8 + e;
    std::int32_t m = static_cast<std::int32_t>(m8) + 8;
    std::int32_t d = static_cast<std::int32_t>(d11) * 1024;
    // The largest distance is d - m, so its bit count limits the distance codes admitted below.
    // For 65536 and 256 that gives 16. If d is less than m the cast yields a huge value, and the
    // end of the table becomes the limit instead.
    std::int32_t nb = BitCount(static_cast<std::uint32_t>(d - m));

    out.Clear();
    out.SetBitPosition(0);
    std::int64_t k = 0;
    while (k < totalBits) {
        SeekBit(in, k);
        std::int32_t got = 0;
        std::uint32_t v = Read(in, 9, &got);
        // Leftover bits too few for a token end the decoding without an error.
        if (got < 9) break;
        if ((v & 1) == 0) {
            if (out.Position() >= kMaxDataBytes) RaiseDataError(kCanNotDecode);
            out.WriteValue(v / 2, 8);
            k += 9;
            continue;
        }
        // Drops the match flag and appends 8 more bits, giving a 16-bit window in which to look
        // for the length code.
        v /= 2;
        v += Read(in, 8) * 256;

        std::int32_t length = 0;
        // Entry j stands for length j + 3, so stopping at m - 3 admits no length above m.
        for (std::int32_t j = 0; j <= m - 3 && j < kLengthCodes; ++j) {
            if ((v & ((1u << mlLen[j]) - 1)) == mlPat[j]) {
                length = j + 3;
                k += 1 + mlLen[j];
                break;
            }
        }
        if (length == 0) RaiseDataError(kCanNotDecode);

        SeekBit(in, k);
        std::uint32_t u = Read(in, 12);
        std::int32_t b = 0;
        for (std::int32_t j = 0; j < nb && j < kBitCountCodes; ++j) {
            if ((u & ((1u << diLen[j]) - 1)) == diPat[j]) {
                b = j + 1;
                k += diLen[j];
                break;
            }
        }
        if (b == 0) RaiseDataError(kCanNotDecode);

        SeekBit(in, k);
        std::uint32_t dist = Read(in, b, &got);
        if (got < b) RaiseDataError(kCanNotDecode);
        k += b;

        std::int64_t p = out.Position();
        // These checks come before the output grows, so a failing match leaves `out` as the
        // earlier tokens made it.
        if (dist == 0 || dist > p || p + length > kMaxDataBytes) RaiseDataError(kCanNotDecode);
        out.Reserve(p + length); // grows by half (SetSize alone reallocates on every match)
        out.SetSize(p + length);
        std::uint8_t* bytes = out.Memory();
        // Must run forward one byte at a time, because source and target may overlap. Distance 1
        // and length 11 after a single "a" give twelve of them.
        for (std::int32_t i = 0; i < length; ++i) bytes[p + i] = bytes[p + i - dist];
        // Writing through the pointer does not move the position, which the next token's checks
        // rely on.
        out.SetPosition(p + length);
    }
    return static_cast<std::int32_t>(out.Size());
}

} // namespace cps::reference
