// The two fixed prefix codes of the LZ77 stream and the decoder's lookup tables built from them.
//
// A match token carries its length L (3..256) as the code of entry L - 3 of the length code and
// the bit count b (1..16) of its distance as the code of entry b - 1 of the bit-count code.
// Both codes are sent least significant bit first: the first stream bit of a code is bit 0 of
// its pattern. So a code is recognised by the lowest bits of what follows in the stream, and a
// decoder can look them up in a table indexed by the next 13 (or 8) stream bits:
//
//     length code      254 entries, 3..13 bits     mlPat[L-3], mlLen[L-3]
//     bit-count code    16 entries, 3..8 bits      diPat[b-1], diLen[b-1]
//
// Both are complete prefix codes: no code begins another, and together they fill the code
// space. lz77_tables.cpp proves it at compile time while it fills the lookup tables: every
// slot must be claimed by exactly one entry.
//
// Lookup entries (kLengthLookup: 2^13 slots, kBitCountLookup: 2^8 slots), indexed by the next
// stream bits, first stream bit in bit 0:
//
//     kLengthLookup[i]     bits 0-7  entry k (L - 3)    bits 8-11  mlLen[k]
//     kBitCountLookup[i]   bits 0-3  entry k (b - 1)    bits 4-7   diLen[k]
//
// A slot answers with the only entry whose code is a prefix of i; a decoder that admits only
// some entries (the stream's MaxMatch and DicSize decide which) compares k with its limit.
#pragma once

#include <array>
#include <cstdint>

namespace cps {

constexpr int kLengthCodes = 254;       // lengths 3 .. 256
constexpr int kBitCountCodes = 16;      // distance bit counts 1 .. 16
constexpr int kLengthCodeMaxBits = 13;  // longest length code
constexpr int kBitCountCodeMaxBits = 8; // longest bit-count code
constexpr int kMinMatch = 3;

// The length code, indexed by L - 3; sixteen entries a line (lengths 3-18, 19-34, ...).
// clang-format off
inline constexpr std::array<std::uint16_t, kLengthCodes> mlPat = {
    0, 4, 2, 6, 14, 1, 9, 10, 5, 13, 29, 3, 19, 11, 51, 43,
    27, 59, 123, 71, 7, 39, 151, 23, 87, 231, 55, 183, 119, 375, 399, 503,
    215, 207, 559, 335, 943, 79, 247, 271, 15, 879, 143, 463, 47, 303, 719, 975,
    175, 1519, 815, 239, 623, 111, 751, 1263, 431, 1007, 3679, 2719, 607, 1775, 1183, 367,
    687, 2655, 2207, 95, 159, 3167, 1631, 3039, 2031, 1055, 7135, 799, 1503, 1823, 5599, 991,
    495, 543, 4415, 2367, 1439, 671, 2975, 5087, 5183, 415, 2463, 1695, 6207, 1119, 31, 3999,
    1087, 2143, 6111, 4063, 4159, 3551, 7647, 2111, 2399, 2015, 863, 1599, 287, 351, 3423, 1567,
    1887, 3935, 223, 2911, 5695, 3135, 7231, 2623, 4863, 3327, 6719, 3295, 767, 5439, 3391, 7743,
    319, 6463, 3231, 575, 927, 1951, 4671, 1343, 3647, 2527, 63, 1311, 7487, 831, 4927, 2879,
    479, 5951, 1855, 703, 3903, 2783, 6975, 191, 4287, 2239, 6335, 3263, 5311, 7999, 7359, 1215,
    3487, 4799, 2751, 6847, 1727, 7871, 3775, 1375, 8159, 447, 5823, 2495, 6591, 1471, 5567, 959,
    7615, 4543, 5055, 3519, 7423, 1247, 4223, 3007, 7103, 6783, 7551, 1759, 8127, 6079, 4735, 2687,
    6271, 2175, 1983, 7295, 639, 5759, 735, 2431, 4479, 383, 6527, 3711, 3455, 7039, 895, 5503,
    2271, 1919, 4991, 1279, 4351, 6399, 3071, 7167, 2303, 2815, 1791, 5887, 255, 8063, 1023, 5631,
    3583, 7935, 511, 5247, 6655, 1535, 8191, 2047, 5119, 4095, 3807, 3199, 3839, 7807, 1663, 1151,
    4031, 127, 2943, 6143, 7679, 2559, 4607, 5375, 6015, 6911, 3743, 3967, 1407, 103};
inline constexpr std::array<std::uint8_t, kLengthCodes> mlLen = {
    3, 3, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 6, 6, 6, 6,
    6, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 9, 9, 9, 9,
    8, 10, 10, 9, 10, 9, 9, 9, 9, 10, 9, 10, 10, 10, 10, 10,
    10, 11, 10, 11, 10, 10, 11, 11, 10, 11, 12, 12, 12, 11, 12, 10,
    10, 12, 12, 12, 12, 12, 12, 13, 11, 11, 13, 11, 13, 11, 13, 13,
    11, 11, 13, 13, 12, 12, 12, 13, 13, 12, 12, 12, 13, 12, 11, 12,
    13, 12, 13, 13, 13, 13, 13, 13, 12, 13, 12, 13, 11, 12, 12, 11,
    12, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 12, 13, 13, 13, 13,
    13, 13, 12, 13, 12, 12, 13, 13, 13, 12, 13, 11, 13, 13, 13, 13,
    12, 13, 13, 13, 13, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,
    12, 13, 13, 13, 13, 13, 13, 12, 13, 13, 13, 13, 13, 13, 13, 13,
    13, 13, 13, 13, 13, 12, 13, 13, 13, 13, 13, 12, 13, 13, 13, 13,
    13, 13, 13, 13, 13, 13, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13,
    12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 12, 13, 13, 13, 13, 13,
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 12, 13, 13, 8};
// clang-format on

// The bit-count code, indexed by b - 1, b = BitCount(distance). In stream order the codes read
// 11111111, 11111110, 1111110, 111110, 11110, 1110, 011, 1101, 1100, 1011, 000, 010, 1001, 1010,
// 001, 1000.
inline constexpr std::array<std::uint8_t, kBitCountCodes> diPat = {255, 127, 63, 31, 15, 7, 6, 11,
                                                                   3,   13,  0,  2,  9,  5, 4, 1};
inline constexpr std::array<std::uint8_t, kBitCountCodes> diLen = {8, 8, 7, 6, 5, 4, 3, 4,
                                                                   4, 4, 3, 3, 4, 4, 3, 4};

// The decoder's lookup tables (layout above), built and checked at compile time in
// lz77_tables.cpp.
constexpr int kLengthLookupBits = kLengthCodeMaxBits;
constexpr int kBitCountLookupBits = kBitCountCodeMaxBits;
constexpr int kLengthLookupShift = 8;
constexpr int kBitCountLookupShift = 4;
static_assert(kLengthCodes <= (1 << kLengthLookupShift), "entry index fits below the length");
static_assert(kBitCountCodes <= (1 << kBitCountLookupShift), "entry index fits below the length");
static_assert(kBitCountCodeMaxBits < (1 << (8 - kBitCountLookupShift)), "length fits a byte");

extern const std::array<std::uint16_t, (1u << kLengthLookupBits)> kLengthLookup;
extern const std::array<std::uint8_t, (1u << kBitCountLookupBits)> kBitCountLookup;

// Both codes of a match at once, indexed by the 12 stream bits after its flag, where the length
// code and the bit-count code that follows it take at most 12 bits together (every length up
// to 20 with every bit count from 7 up: nearly every match). The decoder's chain of two
// dependent lookups becomes one. Where only the length code ends within the 12 bits, the slot
// holds it alone, and the bit-count lookup follows; where not even that (a 13-bit length
// code), the slot holds 0 and both tables above answer.
//
//     both codes    bits 0-7  length entry   bits 8-11  bit-count entry   bits 12-15  mlLen + diLen
//     length only   bits 0-7  length entry   bits 8-11  mlLen (1 .. 12)   bits 12-15  0
constexpr int kMatchCodesLookupBits = 12;
constexpr int kMatchCodesBitsShift = 12;
static_assert(kLengthCodes <= 256 && kBitCountCodes <= 16 && kMatchCodesLookupBits < 16,
              "a pair entry fits 16 bits");
extern const std::array<std::uint16_t, (1u << kMatchCodesLookupBits)> kMatchCodesLookup;

} // namespace cps
