// Decompression bombs: small, valid streams and archives that decode to far more bytes than
// they hold, written bit by bit here (independent of the encoders) for the tests, the
// benchmark and the bomb generator (bench/make_bombs.cpp).
//
//   LZ77 runs        mode 2: one literal 00, then matches of length 256 at distance 1, 18 bits
//                    each: about 14 decoded bytes per stream bit
//   Huffman runs     mode 1: one symbol (00, a 1-bit code) sent `decoded` times: 8 decoded
//                    bytes per stream byte
//   nested           mode 1 over an LZ77 runs stream: the Huffman layer gives a whole LZ77
//                    stream, which the block coder decodes a second time
//   blocks           a combined stream of several such block streams back to back
//   archive          a .cps archive with a sound raw entry, a compressed entry whose
//                    FileSize understates its data by far, and a second sound entry
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cps::testing {

using BombBytes = std::vector<std::uint8_t>;

// The address space a bounded run (a decoder in a child process, the tool under ulimit -v) may
// map beyond what it starts with: far below what the bombs would take unbounded.
constexpr std::int64_t kBombAddressSpace = std::int64_t{256} << 20;

// An LZ77 coded stream (DicSize 65536, MaxMatch 256) that decodes to `decoded` zero bytes
// (at least 1).
BombBytes LZ77RunsBomb(std::int64_t decoded);
// A Huffman coded stream of one symbol, 00, decoding to `decoded` zero bytes (at least 1).
BombBytes HuffmanRunsBomb(std::int64_t decoded);
// A Huffman coded stream whose content is the LZ77 runs stream of `decoded` bytes.
BombBytes NestedBomb(std::int64_t decoded);
// `count` copies of a block stream, back to back.
BombBytes RepeatBlocks(const BombBytes& block, int count);

// One archive entry: name, FileSize, and its data (Compressed when `compressed`).
struct TBombEntry {
    std::string Name;
    std::uint32_t FileSize = 0;
    BombBytes Data;
    bool Compressed = true;
};
// The entries as a .cps archive (no CRC, attribute "normal", a fixed valid date).
BombBytes ArchiveOf(const std::vector<TBombEntry>& entries);

} // namespace cps::testing
