// CRC-32 by carry-less multiplication folding where the processor has it, else by slicing by
// 16; the tail of fewer than 16 bytes always by the tables.
//
// Slicing by 16: table k holds the CRC of a byte followed by k zero bytes, so sixteen
// input bytes fold into the running value with sixteen independent lookups:
//
//     a = x ^ bytes 0-3 (little-endian);  b, c, d = bytes 4-7, 8-11, 12-15
//     x = T15[a & 255] ^ T14[a >> 8 & 255] ^ T13[a >> 16 & 255] ^ T12[a >> 24]
//       ^ T11[b & 255] ^ ...                                    ^ T0[d >> 24]
//
// which equals sixteen steps of the plain rule x = T0[(x ^ byte) & 255] ^ (x >> 8). On the
// development machine that runs at about 2 GB/s, against about 0.5 GB/s for the plain rule;
// slicing by 8 gives about 1.6 GB/s.
#include "cps/crc32.h"

#include "compress/test_seams.h"

#include <array>
#include <atomic>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace cps {

namespace {

using TCrcTables = std::array<std::array<std::uint32_t, 256>, 16>;

TCrcTables MakeTables() {
    TCrcTables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t x = i;
        for (int k = 0; k < 8; ++k) x = (x & 1) ? (x >> 1) ^ 0xEDB88320u : x >> 1;
        t[0][i] = x;
    }
    for (std::size_t k = 1; k < 16; ++k) {
        for (std::size_t i = 0; i < 256; ++i)
            t[k][i] = t[0][t[k - 1][i] & 255] ^ (t[k - 1][i] >> 8);
    }
    return t;
}

inline std::uint32_t Load32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

std::atomic<bool> forceTables{false};

#if defined(__x86_64__)

// One fold: the lane times the constant pair (low and high halves apart), added to `next`.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i a, __m128i k, __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(a, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(a, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

// Carry-less multiplication folding (Intel's "Fast CRC Computation for Generic Polynomials
// Using PCLMULQDQ", in the reflected form of this CRC): four 128-bit lanes are each multiplied
// by x^512 mod P and folded into the next 64 bytes, then into one lane, which is reduced to 32
// bits by Barrett's method. `x` is the running value uncomplemented, as in the table loop; the
// length is a multiple of 16, at least 64. About 7 GB/s on the development machine (loaded),
// three to four times the sliced tables.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t
FoldCrc32(std::uint32_t x, const std::uint8_t* p, std::size_t n) {
    alignas(16) static const std::uint64_t k1k2[2] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static const std::uint64_t k3k4[2] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static const std::uint64_t k5k0[2] = {0x0163cd6124, 0};
    alignas(16) static const std::uint64_t poly[2] = {0x01db710641, 0x01f7011641};
    auto load = [](const std::uint8_t* q) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    };
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(x)));
    __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
    p += 64;
    n -= 64;
    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
    while (n >= 64) {
        x1 = Fold(x1, k, load(p));
        x2 = Fold(x2, k, load(p + 16));
        x3 = Fold(x3, k, load(p + 32));
        x4 = Fold(x4, k, load(p + 48));
        p += 64;
        n -= 64;
    }
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    x1 = Fold(x1, k, x2);
    x1 = Fold(x1, k, x3);
    x1 = Fold(x1, k, x4);
    while (n >= 16) {
        x1 = Fold(x1, k, load(p));
        p += 16;
        n -= 16;
    }
    // 128 bits to 64, then Barrett's reduction to 32.
    const __m128i mask = _mm_setr_epi32(~0, 0, ~0, 0);
    x2 = _mm_clmulepi64_si128(x1, k, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask), k, 0x00), x2);
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask), k, 0x10);
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, mask), k, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

bool HaveFolding() {
    static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return have;
}

#endif

std::uint32_t SlicedCrc32(std::uint32_t x, const std::uint8_t* p, std::size_t size) {
    static const TCrcTables t = MakeTables();
    while (size >= 16) {
        const std::uint32_t a = x ^ Load32(p);
        const std::uint32_t b = Load32(p + 4);
        const std::uint32_t c = Load32(p + 8);
        const std::uint32_t d = Load32(p + 12);
        x = t[15][a & 255] ^ t[14][(a >> 8) & 255] ^ t[13][(a >> 16) & 255] ^ t[12][a >> 24] ^
            t[11][b & 255] ^ t[10][(b >> 8) & 255] ^ t[9][(b >> 16) & 255] ^ t[8][b >> 24] ^
            t[7][c & 255] ^ t[6][(c >> 8) & 255] ^ t[5][(c >> 16) & 255] ^ t[4][c >> 24] ^
            t[3][d & 255] ^ t[2][(d >> 8) & 255] ^ t[1][(d >> 16) & 255] ^ t[0][d >> 24];
        p += 16;
        size -= 16;
    }
    while (size-- > 0) x = t[0][(x ^ *p++) & 255] ^ (x >> 8);
    return x;
}

} // namespace

std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint32_t x = ~crc;
#if defined(__x86_64__)
    if (size >= 64 && HaveFolding() && !forceTables.load(std::memory_order_relaxed)) {
        const std::size_t whole = size & ~std::size_t{15};
        x = FoldCrc32(x, p, whole);
        p += whole;
        size -= whole;
    }
#endif
    return ~SlicedCrc32(x, p, size);
}

void ForceCrc32Tables(bool force) {
    forceTables.store(force, std::memory_order_relaxed);
}

} // namespace cps
