// The Huffman stream's code data and decoder transcribed literally, as the oracle of THuffman's
// table-driven paths: every code written with one WriteBits call after a linear search for the
// first leaf with that byte, and every code read by repositioning InStream, reading
// min(16, bits left) bits with ReadBits and scanning the leaves in order for the first match.
#pragma once

#include "cps/common.h"

#include <cstdint>
#include <vector>

namespace cps::reference {

// The coded form of `in` for the given leaves (WriteCoded's steps); returns out's size.
std::int32_t HuffmanWriteCoded(const std::vector<THuffmanNode>& leaves, TBitStream& in,
                               TBitStream& out);

// -1 not a Huffman stream, 0 stored form, 1 coded form (modes 2 and 3 read as coded).
std::int32_t HuffmanCheckHeader(TBitStream& in);

// The leaves a coded header describes (ReadCodeTable's steps).
std::vector<THuffmanNode> HuffmanReadCodeTable(TBitStream& in);

// Decodes `in` into `out` (emptied first); returns out's size. Raises the decoder's data
// errors, leaving in `out` what was decoded before the failure.
std::int32_t HuffmanDecode(TBitStream& in, TBitStream& out);

} // namespace cps::reference
