// Slicing-by-8 CRC-32. Table k holds the CRC of a byte followed by k zero bytes, so eight
// input bytes fold into the running value with eight independent lookups:
//
//     x ^= next 4 bytes (little-endian);  y = following 4 bytes
//     x  = T7[x & 255] ^ T6[x >> 8 & 255] ^ T5[x >> 16 & 255] ^ T4[x >> 24]
//        ^ T3[y & 255] ^ T2[y >> 8 & 255] ^ T1[y >> 16 & 255] ^ T0[y >> 24]
//
// which equals eight steps of the plain rule x = T0[(x ^ b) & 255] ^ (x >> 8).
#include "cps/crc32.h"

#include <array>

namespace cps {

namespace {

using TCrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

TCrcTables MakeTables() {
    TCrcTables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t x = i;
        for (int k = 0; k < 8; ++k) x = (x & 1) ? (x >> 1) ^ 0xEDB88320u : x >> 1;
        t[0][i] = x;
    }
    for (std::size_t k = 1; k < 8; ++k) {
        for (std::size_t i = 0; i < 256; ++i)
            t[k][i] = t[0][t[k - 1][i] & 255] ^ (t[k - 1][i] >> 8);
    }
    return t;
}

inline std::uint32_t Load32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

} // namespace

std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    static const TCrcTables t = MakeTables();
    std::uint32_t x = ~crc;
    while (size >= 8) {
        const std::uint32_t a = x ^ Load32(p);
        const std::uint32_t b = Load32(p + 4);
        x = t[7][a & 255] ^ t[6][(a >> 8) & 255] ^ t[5][(a >> 16) & 255] ^ t[4][a >> 24] ^
            t[3][b & 255] ^ t[2][(b >> 8) & 255] ^ t[1][(b >> 16) & 255] ^ t[0][b >> 24];
        p += 8;
        size -= 8;
    }
    while (size-- > 0) x = t[0][(x ^ *p++) & 255] ^ (x >> 8);
    return ~x;
}

} // namespace cps
