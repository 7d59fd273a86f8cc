// CRC-32 by carry-less multiplication folding where the processor has it (on 512-bit registers
// where it has that, else on 128-bit ones), else by slicing by 16; the tail of fewer than 16
// bytes always by the tables.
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
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace cps {

namespace {

using TCrcTables = std::array<std::array<std::uint32_t, 256>, 16>;

constexpr TCrcTables MakeTables() {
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
std::atomic<bool> forceNarrow{false};

#if defined(__x86_64__)

// The folding constants: x^n mod P, bit-reflected as the running value is, times x (33 bits).
// Folding a lane over a distance of d bits multiplies its low half by K(d + 32) and its high
// half by K(d - 32).
constexpr std::uint64_t FoldConstant(unsigned n) {
    std::uint32_t r = 0x80000000u; // x^0
    for (unsigned i = 0; i < n; ++i) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    return std::uint64_t{r} << 1;
}
static_assert(FoldConstant(512 + 32) == 0x0154442bd4 && FoldConstant(512 - 32) == 0x01c6e41596 &&
                  FoldConstant(128 + 32) == 0x01751997d0 &&
                  FoldConstant(128 - 32) == 0x00ccaa009e && FoldConstant(64) == 0x0163cd6124,
              "the constants of Intel's paper");

// One fold: the lane times the constant pair (low and high halves apart), added to `next`.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i a, __m128i k, __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(a, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(a, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

inline const __m128i* Constants(const std::uint64_t (&pair)[2]) {
    return reinterpret_cast<const __m128i*>(pair);
}

alignas(16) constexpr std::uint64_t k1k2[2] = {FoldConstant(512 + 32), FoldConstant(512 - 32)};

// Carry-less multiplication folding (Intel's "Fast CRC Computation for Generic Polynomials
// Using PCLMULQDQ", in the reflected form of this CRC): four 128-bit lanes are each multiplied
// by x^512 mod P and folded into the next 64 bytes, then into one lane, which is reduced to 32
// bits by Barrett's method. The lanes x1..x4 hold the 64 bytes before `p` with the running
// value folded in; `n` bytes are left, a multiple of 16.
__attribute__((target("pclmul,sse4.1"))) inline std::uint32_t
FoldLanes(__m128i x1, __m128i x2, __m128i x3, __m128i x4, const std::uint8_t* p, std::size_t n) {
    alignas(16) static constexpr std::uint64_t k3k4[2] = {FoldConstant(128 + 32),
                                                          FoldConstant(128 - 32)};
    alignas(16) static constexpr std::uint64_t k5k0[2] = {FoldConstant(64), 0};
    alignas(16) static constexpr std::uint64_t poly[2] = {0x01db710641, 0x01f7011641};
    auto load = [](const std::uint8_t* q) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    };
    __m128i k = _mm_load_si128(Constants(k1k2));
    while (n >= 64) {
        x1 = Fold(x1, k, load(p));
        x2 = Fold(x2, k, load(p + 16));
        x3 = Fold(x3, k, load(p + 32));
        x4 = Fold(x4, k, load(p + 48));
        p += 64;
        n -= 64;
    }
    k = _mm_load_si128(Constants(k3k4));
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
    k = _mm_loadl_epi64(Constants(k5k0));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask), k, 0x00), x2);
    k = _mm_load_si128(Constants(poly));
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask), k, 0x10);
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, mask), k, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

// `x` is the running value uncomplemented, as in the table loop; the length is a multiple of
// 16, at least 64. About 18 GB/s on the development machine.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t
FoldCrc32(std::uint32_t x, const std::uint8_t* p, std::size_t n) {
    auto load = [](const std::uint8_t* q) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    };
    const __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(x)));
    return FoldLanes(x1, load(p + 16), load(p + 32), load(p + 48), p + 64, n - 64);
}

// The same folding four lanes wide: sixteen 128-bit lanes in four 512-bit registers, each
// folded by 2048 bits into the next 256 bytes; then the four registers fold into one by 512
// bits, whose quarters are exactly the four lanes FoldLanes would hold over the same last 64
// bytes. The length is a multiple of 16, at least 256. Where the processor has VPCLMULQDQ on
// 512-bit registers: about four times FoldCrc32 on the development machine (72 against 18 GB/s
// on a 256 KiB block).
#define CPS_WIDE_TARGET __attribute__((target("pclmul,sse4.1,avx512f,avx512vl,vpclmulqdq")))

CPS_WIDE_TARGET inline __m512i Fold512(__m512i a, __m512i k, __m512i next) {
    const __m512i lo = _mm512_clmulepi64_epi128(a, k, 0x00);
    const __m512i hi = _mm512_clmulepi64_epi128(a, k, 0x11);
    return _mm512_ternarylogic_epi64(hi, lo, next, 0x96); // hi ^ lo ^ next
}

CPS_WIDE_TARGET std::uint32_t FoldCrc32Wide(std::uint32_t x, const std::uint8_t* p, std::size_t n) {
    // The constant pairs once for each 128-bit quarter.
    alignas(64) static constexpr std::uint64_t k2048[8] = {
        FoldConstant(2048 + 32), FoldConstant(2048 - 32), FoldConstant(2048 + 32),
        FoldConstant(2048 - 32), FoldConstant(2048 + 32), FoldConstant(2048 - 32),
        FoldConstant(2048 + 32), FoldConstant(2048 - 32)};
    alignas(64) static constexpr std::uint64_t k512[8] = {k1k2[0], k1k2[1], k1k2[0], k1k2[1],
                                                          k1k2[0], k1k2[1], k1k2[0], k1k2[1]};
    __m512i z1 = _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_maskz_loadu_epi32(1, &x));
    __m512i z2 = _mm512_loadu_si512(p + 64);
    __m512i z3 = _mm512_loadu_si512(p + 128);
    __m512i z4 = _mm512_loadu_si512(p + 192);
    p += 256;
    n -= 256;
    __m512i k = _mm512_load_si512(k2048);
    while (n >= 256) {
        z1 = Fold512(z1, k, _mm512_loadu_si512(p));
        z2 = Fold512(z2, k, _mm512_loadu_si512(p + 64));
        z3 = Fold512(z3, k, _mm512_loadu_si512(p + 128));
        z4 = Fold512(z4, k, _mm512_loadu_si512(p + 192));
        p += 256;
        n -= 256;
    }
    k = _mm512_load_si512(k512);
    z1 = Fold512(z1, k, z2);
    z1 = Fold512(z1, k, z3);
    z1 = Fold512(z1, k, z4);
    alignas(64) __m128i lanes[4];
    _mm512_store_si512(lanes, z1);
    return FoldLanes(lanes[0], lanes[1], lanes[2], lanes[3], p, n);
}

#undef CPS_WIDE_TARGET

// What the processor offers, asked of it once, when a CRC first needs it. Not by
// __builtin_cpu_supports: that links libgcc's feature table, which fills itself in a
// constructor at every start of the program, and each CPUID it asks costs microseconds under
// a hypervisor.
struct TFolding {
    bool Narrow = false; // PCLMULQDQ and SSE4.1
    bool Wide = false;   // and VPCLMULQDQ on 512-bit registers, whose state the system saves
};

TFolding AskProcessor() {
    TFolding have;
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return have;
    have.Narrow = (c & bit_PCLMUL) != 0 && (c & bit_SSE4_1) != 0;
    if (!have.Narrow || (c & bit_OSXSAVE) == 0) return have;
    unsigned xcr0, high;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(high) : "c"(0));
    constexpr unsigned kZmmState = 0xE6; // SSE, AVX, opmask, upper halves of ZMM0-15, ZMM16-31
    if ((xcr0 & kZmmState) != kZmmState || !__get_cpuid_count(7, 0, &a, &b, &c, &d)) return have;
    have.Wide = (b & bit_AVX512F) != 0 && (b & bit_AVX512VL) != 0 && (c & bit_VPCLMULQDQ) != 0;
    return have;
}

const TFolding& Folding() {
    static const TFolding have = AskProcessor();
    return have;
}

#endif

std::uint32_t SlicedCrc32(std::uint32_t x, const std::uint8_t* p, std::size_t size) {
    // Built by the compiler: the program does not compute 16 KiB of tables at its first CRC.
    static constexpr TCrcTables t = MakeTables();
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
    if (size >= 64 && !forceTables.load(std::memory_order_relaxed) && Folding().Narrow) {
        const std::size_t whole = size & ~std::size_t{15};
        x = whole >= 256 && Folding().Wide && !forceNarrow.load(std::memory_order_relaxed)
                ? FoldCrc32Wide(x, p, whole)
                : FoldCrc32(x, p, whole);
        p += whole;
        size -= whole;
    }
#endif
    return ~SlicedCrc32(x, p, size);
}

void ForceCrc32Tables(bool force) {
    forceTables.store(force, std::memory_order_relaxed);
}

void ForceCrc32Narrow(bool force) {
    forceNarrow.store(force, std::memory_order_relaxed);
}

} // namespace cps
