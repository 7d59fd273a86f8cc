// The decoder's lookup tables for the two fixed codes, built at compile time from mlPat/mlLen
// and diPat/diLen. Building them is also the proof that both codes are complete prefix codes:
// a code is a prefix of another exactly when two entries claim the same slot, and the code
// space is filled exactly when no slot stays unclaimed.
#include "compress/lz77_tables.h"

#include <cstddef>

namespace cps {

namespace {

constexpr std::uint16_t kUnclaimed = 0xFFFF;
constexpr std::uint16_t kCollision = 0xFFFE;

// Slot i of a table of 2^Bits slots gets (k | len << Shift) for the entry k whose code is the
// low len bits of i. An overlong pattern, a slot claimed twice or a slot never claimed leaves a
// marker that EverySlotClaimedOnce finds.
template <int Bits, int Shift, typename PatArray, typename LenArray>
constexpr std::array<std::uint16_t, (1u << Bits)> BuildLookup(const PatArray& pat,
                                                              const LenArray& len) {
    std::array<std::uint16_t, (1u << Bits)> table{};
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = kUnclaimed;
    for (std::size_t k = 0; k < pat.size(); ++k) {
        const unsigned n = len[k];
        if (n < 1 || n > Bits || pat[k] >= (1u << n)) {
            table[0] = kCollision;
            return table;
        }
        for (unsigned high = 0; high < (1u << (Bits - n)); ++high) {
            std::uint16_t& slot = table[pat[k] | (high << n)];
            slot = slot == kUnclaimed ? static_cast<std::uint16_t>(k | (n << Shift)) : kCollision;
        }
    }
    return table;
}

template <typename Table> constexpr bool EverySlotClaimedOnce(const Table& table) {
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i] == kUnclaimed || table[i] == kCollision) return false;
    return true;
}

template <typename Table> constexpr std::array<std::uint8_t, 256> Narrow(const Table& wide) {
    std::array<std::uint8_t, 256> table{};
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(wide[i]);
    return table;
}

constexpr auto kLengthBuilt = BuildLookup<kLengthLookupBits, kLengthLookupShift>(mlPat, mlLen);
constexpr auto kBitCountBuilt =
    BuildLookup<kBitCountLookupBits, kBitCountLookupShift>(diPat, diLen);

static_assert(EverySlotClaimedOnce(kLengthBuilt),
              "the length code must be a complete prefix code of at most 13 bits");
static_assert(EverySlotClaimedOnce(kBitCountBuilt),
              "the bit-count code must be a complete prefix code of at most 8 bits");
static_assert(kBitCountBuilt.size() == 256, "the bit-count lookup is indexed by one byte");

// Slot i: the length entry the low bits of i name, then the bit-count entry the bits after its
// code name, where both codes end within the slot's bits; else the length entry alone, where
// its code does.
constexpr std::array<std::uint16_t, (1u << kMatchCodesLookupBits)> BuildPairs() {
    std::array<std::uint16_t, (1u << kMatchCodesLookupBits)> table{};
    for (std::uint32_t i = 0; i < table.size(); ++i) {
        const std::uint32_t length = kLengthBuilt[i];
        const std::uint32_t lengthBits = length >> kLengthLookupShift;
        if (lengthBits > kMatchCodesLookupBits) continue;
        const std::uint32_t count = kBitCountBuilt[(i >> lengthBits) & 0xFF];
        const std::uint32_t bits = lengthBits + (count >> kBitCountLookupShift);
        table[i] = static_cast<std::uint16_t>(bits > kMatchCodesLookupBits
                                                  ? (length & 0xFF) | lengthBits << 8
                                                  : (length & 0xFF) | (count & 0x0F) << 8 |
                                                        bits << kMatchCodesBitsShift);
    }
    return table;
}

} // namespace

const std::array<std::uint16_t, (1u << kMatchCodesLookupBits)> kMatchCodesLookup = BuildPairs();

const std::array<std::uint16_t, (1u << kLengthLookupBits)> kLengthLookup = kLengthBuilt;
const std::array<std::uint8_t, (1u << kBitCountLookupBits)> kBitCountLookup =
    Narrow(kBitCountBuilt);

} // namespace cps
