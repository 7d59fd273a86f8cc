// The bomb builders: streams written field by field with a small bit writer of their own.
#include "support/bombs.h"

#include <stdexcept>

namespace cps::testing {

namespace {

// Fields least significant bit first, as every stream of the system stores them.
class TBitWriter {
public:
    // Up to 57 bits.
    void Put(std::uint64_t value, int bits) {
        acc_ |= (value & ((std::uint64_t{1} << bits) - 1)) << fill_;
        fill_ += bits;
        bit_ += static_cast<std::uint64_t>(bits);
        for (; fill_ >= 8; fill_ -= 8, acc_ >>= 8)
            bytes_.push_back(static_cast<std::uint8_t>(acc_));
    }
    std::uint64_t Bits() const { return bit_; }
    // The bytes, the last one padded with zero bits.
    BombBytes& Bytes() {
        if (fill_ > 0) bytes_.push_back(static_cast<std::uint8_t>(acc_));
        acc_ = 0;
        fill_ = 0;
        return bytes_;
    }

private:
    BombBytes bytes_;
    std::uint64_t acc_ = 0;
    int fill_ = 0;
    std::uint64_t bit_ = 0;
};

void PutLE(BombBytes& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PatchLE32(BombBytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

constexpr std::int64_t kLimit = (std::int64_t{1} << 30) - 1;

} // namespace

BombBytes LZ77RunsBomb(std::int64_t decoded) {
    if (decoded < 1 || decoded > kLimit) throw std::invalid_argument("LZ77RunsBomb size");
    TBitWriter w;
    w.Put(0, 32);            // header field, patched below
    w.Put(0, 3);             // ExtraBits, patched below
    w.Put(65536 / 1024, 11); // DicSize div 1024
    w.Put(0, 2);             // LazyCount
    w.Put(256 - 8, 8);       // MaxMatch - 8
    w.Put(0, 9);             // literal 00
    std::int64_t left = decoded - 1;
    // A match: flag 1, the length code of 256 (mlPat 103 in 8 bits), the bit-count code of
    // 1-bit distances (diPat 255 in 8 bits), the distance 1. Literals 00 make up the rest.
    for (; left >= 256; left -= 256) w.Put(1 | (103u << 1) | (255u << 9) | (1u << 17), 18);
    for (; left > 0; --left) w.Put(0, 9);
    const std::uint64_t totalBits = w.Bits() - 56;
    BombBytes& out = w.Bytes();
    PatchLE32(out, static_cast<std::uint32_t>(totalBits / 8 * 4 + 2));
    out[4] = static_cast<std::uint8_t>((out[4] & ~7u) | (totalBits % 8));
    return out;
}

BombBytes HuffmanRunsBomb(std::int64_t decoded) {
    if (decoded < 1 || decoded > kLimit) throw std::invalid_argument("HuffmanRunsBomb size");
    BombBytes out;
    const std::uint64_t totalBits = static_cast<std::uint64_t>(decoded);
    PutLE(out, totalBits / 8 * 4 + 1, 4);
    out.push_back(static_cast<std::uint8_t>((totalBits % 8) | (1u << 3))); // ExtraBits, W 1
    out.push_back(1);                                                      // one symbol
    out.push_back(0);                                                      // the symbol 00
    out.push_back(1); // LengthCount[1] = 1, the other fifteen 0 (16 fields of 1 bit)
    out.push_back(0);
    out.resize(out.size() + static_cast<std::size_t>((totalBits + 7) / 8), 0); // codes 0
    return out;
}

BombBytes NestedBomb(std::int64_t decoded) {
    const BombBytes inner = LZ77RunsBomb(decoded);
    // Huffman over the LZ77 stream: each distinct byte value gets the canonical code the
    // counts give, written by the plain rules (all lengths 8: 256 symbols at most, so a
    // complete 8-bit code over the values present, padded with unused values).
    std::vector<int> present;
    bool seen[256] = {};
    for (std::uint8_t b : inner) seen[b] = true;
    for (int v = 0; v < 256; ++v)
        if (seen[v]) present.push_back(v);
    for (int v = 0; v < 256 && present.size() < 256; ++v)
        if (!seen[v]) present.push_back(v);
    // Every one of the 256 symbols has an 8-bit code: code k is k, sent most significant bit
    // first, so the stored pattern is k with its 8 bits reversed.
    int codeOf[256];
    for (int k = 0; k < 256; ++k) codeOf[present[static_cast<std::size_t>(k)]] = k;
    TBitWriter w;
    w.Put(0, 32);
    w.Put(0, 3);
    w.Put(9, 5); // CountWidth 9: LengthCount[8] is 256
    w.Put(0, 8); // 256 symbols
    for (int v : present) w.Put(static_cast<std::uint64_t>(v), 8);
    for (int l = 1; l <= 16; ++l) w.Put(l == 8 ? 256 : 0, 9);
    const std::uint64_t start = w.Bits();
    for (std::uint8_t b : inner) {
        std::uint32_t code = static_cast<std::uint32_t>(codeOf[b]), reversed = 0;
        for (int i = 0; i < 8; ++i) reversed |= ((code >> i) & 1u) << (7 - i);
        w.Put(reversed, 8);
    }
    const std::uint64_t totalBits = w.Bits() - start;
    BombBytes& out = w.Bytes();
    PatchLE32(out, static_cast<std::uint32_t>(totalBits / 8 * 4 + 1));
    out[4] = static_cast<std::uint8_t>((out[4] & ~7u) | (totalBits % 8));
    return out;
}

BombBytes RepeatBlocks(const BombBytes& block, int count) {
    BombBytes out;
    out.reserve(block.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) out.insert(out.end(), block.begin(), block.end());
    return out;
}

BombBytes ArchiveOf(const std::vector<TBombEntry>& entries) {
    BombBytes out;
    for (const TBombEntry& e : entries) {
        PutLE(out, 28 + e.Name.size(), 2);
        for (char c : std::string("CPS03")) out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(e.Compressed ? 1 : 0);
        PutLE(out, e.Compressed ? e.Data.size() : e.FileSize, 4); // PackedSize
        PutLE(out, e.FileSize, 4);
        out.push_back(0);           // HasCrc
        PutLE(out, 0, 4);           // Crc
        PutLE(out, 0x2EB173D5u, 4); // 2003-05-17 14:30:42
        out.push_back(128);         // normal
        PutLE(out, e.Name.size(), 2);
        out.insert(out.end(), e.Name.begin(), e.Name.end());
        out.insert(out.end(), e.Data.begin(), e.Data.end());
    }
    return out;
}

} // namespace cps::testing
