// The fixed LZ77 codes: spot values of the printed tables, the prefix and completeness
// properties checked pairwise at run time (independently of the compile-time proof that fills
// the lookup tables), and the lookup tables against the plain linear scan for every index.
#include "compress/lz77_tables.h"

#include <gtest/gtest.h>

#include <string>

namespace cps {
namespace {

template <typename Pat, typename Len>
void ExpectCompletePrefixCode(const Pat& pat, const Len& len) {
    // Kraft sum exactly 1, counted in units of 2^-16.
    std::uint64_t kraft = 0;
    for (std::size_t i = 0; i < pat.size(); ++i) {
        ASSERT_GE(len[i], 1);
        ASSERT_LE(len[i], 16);
        ASSERT_LT(pat[i], 1u << len[i]) << "entry " << i;
        kraft += 1u << (16 - len[i]);
    }
    EXPECT_EQ(kraft, 1u << 16);
    for (std::size_t i = 0; i < pat.size(); ++i)
        for (std::size_t j = 0; j < pat.size(); ++j)
            if (i != j && len[i] <= len[j]) {
                EXPECT_NE(pat[j] & ((1u << len[i]) - 1), pat[i]) << i << " begins " << j;
            }
}

TEST(LZ77TablesTest, BothCodesAreCompletePrefixCodes) {
    ExpectCompletePrefixCode(mlPat, mlLen);
    ExpectCompletePrefixCode(diPat, diLen);
}

TEST(LZ77TablesTest, PrintedValues) {
    // First and last entries of every printed line of the length tables.
    EXPECT_EQ(mlPat[0], 0);
    EXPECT_EQ(mlPat[15], 43);
    EXPECT_EQ(mlPat[96], 1087);
    EXPECT_EQ(mlPat[128], 319);
    EXPECT_EQ(mlPat[239], 1151);
    EXPECT_EQ(mlPat[252], 1407);
    EXPECT_EQ(mlPat[253], 103);
    EXPECT_EQ(mlLen[0], 3);
    EXPECT_EQ(mlLen[32], 8);
    EXPECT_EQ(mlLen[71], 13);
    EXPECT_EQ(mlLen[250], 12);
    EXPECT_EQ(mlLen[253], 8);
    int shortest = 99, longest = 0;
    for (auto n : mlLen) {
        shortest = std::min<int>(shortest, n);
        longest = std::max<int>(longest, n);
    }
    EXPECT_EQ(shortest, 3);
    EXPECT_EQ(longest, kLengthCodeMaxBits);

    // The bit-count code as printed, in stream order (first bit sent leftmost).
    const char* const streamOrder[kBitCountCodes] = {
        "11111111", "11111110", "1111110", "111110", "11110", "1110", "011", "1101",
        "1100",     "1011",     "000",     "010",    "1001",  "1010", "001", "1000"};
    for (int b = 0; b < kBitCountCodes; ++b) {
        std::string bits;
        for (int i = 0; i < diLen[b]; ++i) bits += ((diPat[b] >> i) & 1) ? '1' : '0';
        EXPECT_EQ(bits, streamOrder[b]) << "bit count " << b + 1;
    }
}

// The linear scan of the reference decoder: the first entry whose code is the low bits of v.
template <typename Pat, typename Len> int Scan(const Pat& pat, const Len& len, std::uint32_t v) {
    for (std::size_t k = 0; k < pat.size(); ++k)
        if ((v & ((1u << len[k]) - 1)) == pat[k]) return static_cast<int>(k);
    return -1;
}

TEST(LZ77TablesTest, LookupTablesEqualTheLinearScan) {
    for (std::uint32_t v = 0; v < (1u << kLengthLookupBits); ++v) {
        const int k = Scan(mlPat, mlLen, v);
        ASSERT_GE(k, 0);
        EXPECT_EQ(kLengthLookup[v] & 0xFF, k) << v;
        EXPECT_EQ(kLengthLookup[v] >> kLengthLookupShift, mlLen[k]) << v;
    }
    for (std::uint32_t v = 0; v < (1u << kBitCountLookupBits); ++v) {
        const int k = Scan(diPat, diLen, v);
        ASSERT_GE(k, 0);
        EXPECT_EQ(kBitCountLookup[v] & 0x0F, k) << v;
        EXPECT_EQ(kBitCountLookup[v] >> kBitCountLookupShift, diLen[k]) << v;
    }
}

// The pair lookup names the two entries the scans name one after the other, wherever both codes
// end within its 12 bits; the length entry alone where only its code does; nothing elsewhere.
TEST(LZ77TablesTest, PairLookupEqualsTheTwoScansInARow) {
    int both = 0, lengthOnly = 0;
    for (std::uint32_t v = 0; v < (1u << kMatchCodesLookupBits); ++v) {
        const int length = Scan(mlPat, mlLen, v);
        ASSERT_GE(length, 0);
        const int count = Scan(diPat, diLen, v >> mlLen[length]);
        ASSERT_GE(count, 0);
        const unsigned bits = mlLen[length] + diLen[count];
        const std::uint32_t pair = kMatchCodesLookup[v];
        if (mlLen[length] > kMatchCodesLookupBits) {
            EXPECT_EQ(pair, 0u) << v;
        } else if (bits > kMatchCodesLookupBits) {
            ++lengthOnly;
            EXPECT_EQ(pair & 0xFF, static_cast<std::uint32_t>(length)) << v;
            EXPECT_EQ(pair >> 8, mlLen[length]) << v;
        } else {
            ++both;
            EXPECT_EQ(pair & 0xFF, static_cast<std::uint32_t>(length)) << v;
            EXPECT_EQ((pair >> 8) & 0x0F, static_cast<std::uint32_t>(count)) << v;
            EXPECT_EQ(pair >> kMatchCodesBitsShift, bits) << v;
        }
    }
    EXPECT_GT(both, 3000); // most of the code space: every short length with every bit count
    EXPECT_GT(lengthOnly, 0);
}

} // namespace
} // namespace cps
