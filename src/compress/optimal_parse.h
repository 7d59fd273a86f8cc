// The optimal parse of the LZ77 encoder (TSlideDic with OptimalParse on): the cheapest
// sequence of literals and matches the coded form allows, for the window and match limit set.
//
// Why it can be exact. The coded form has no adaptive part: a literal is always 9 bits and a
// match of length L at distance D always 1 + mlLen[L-3] + diLen[b-1] + b bits, b = BitCount(D)
// (lz77_token_writer.h). So the size of a parse is the sum of fixed edge costs, and the
// smallest stream is a shortest path through the positions 0..N, an edge P -> P+1 for the
// literal at P and an edge P -> P+L for every match the window offers at P. Two facts keep
// that graph small without losing its shortest path:
//   * the distance cost grows with D (9, 10, 10, 10, 10, 10, 10, 12, 13, 14, 14, 15, 17, 18,
//     18, 20 bits for b = 1..16), so for each length only the nearest distance offering it
//     matters;
//   * the length cost does not grow with L (mlLen is 8 bits for 35 and 256 but 13 for 200),
//     so every length 3..longest is an edge of its own.
// TPairFinder below gives, per position, exactly the (length, nearest distance) pairs of the
// first fact; the parse relaxes every length of every pair.
//
// The shortest path is found by one forward pass (Dijkstra is not needed: every edge goes
// forward, so positions in increasing order are a topological order). A position's cost is
// final once every position before it has been relaxed, and no edge is longer than MaxMatch,
// so the costs live in a ring of 512 entries; only the chosen incoming edge of every position
// is kept, for the way back.
//
// Bounded memory without losing optimality. Every path to the end leaves the positions <= i
// from one of the last MaxMatch of them. When the chosen back-links of those MaxMatch
// positions all meet in one position a, every optimal path to the end (and so the one that
// will be written) begins with the path to a. Every 32768 positions the parse looks for that
// meeting point and writes the tokens up to it. On the benchmark corpus, runs and random data
// the back-links meet at most 750 positions back (ties go to the later edge so that they do),
// so the pending links stay at a few hundred KB whatever the input size. Some inputs never
// let them meet (runs whose lengths keep growing): after 2^20 pending positions (4 MB of
// links) the parse then writes the path up to the current position i and goes on from i
// alone. That costs at most the split of the one match the best path would have laid across
// i (a few dozen bits) per 2^20 positions; nothing else departs from the shortest path.
//
// Give-up. With GiveUpRatio above 0 the stored form is written when the coded form would be
// larger, or when the final output fails the exact encoder's own test ((header + whole bytes)
// x 100 div N >= GiveUpRatio, N >= 2048); 0 never gives up. To stop early on incompressible
// data without ever giving up where the exact encoder (any LazyCount and SearchMode, the same
// DicSize and MaxMatch) keeps coding, the running test first takes off the optimal cost 9 bits
// for each position of that encoder's longest step (MaxMatch + 2 positions): if that encoder
// keeps coding, its cost at its last step end P >= 2048 before position i passed its test, and
// the optimal cost at i is at most that cost plus 9 x (i - P). Random data gives up after 2560
// bytes.
//
// What it trades: every position is searched and inserted (also those inside matches), and
// every length of every pair is an edge, up to 254 per position on long repeats. That makes
// it two to three times slower than the exact encoder's greedy-lazy parse with the exhaustive
// search; it is meant for "max".
//
// TPairFinder: binary search trees of the window positions, one per hash of their first three
// bytes, keyed by their next MaxMatch bytes and heap-ordered by recency, the newest at the root
// (a treap whose priorities are the positions, the well-known "binary tree" match finder).
// Inserting P walks down from the root, splitting the tree around P's key, and P becomes the
// new root. The positions sharing at least L bytes with P form one run of the key order around
// P, and the newest of a run is an ancestor of all of it, so it lies on P's path; the path
// meets positions from the newest to the oldest, and each time the common prefix grows a pair
// (that length, that distance) is reported: for every length L the nearest distance offering
// at least L. Common prefixes are compared from min(len0, len1), the prefixes shared with the
// nearest smaller and greater keys seen so far. A key equal to P's up to the limit is replaced
// by P (every later search prefers P, which is nearer). The path stops at the first position
// out of the window (all below it are older) or after kMaxWalk nodes, a guard against inputs
// built to make paths long: no test input or corpus file comes near it (the longest walk on the
// benchmark corpus is 389 nodes), and a walk cut there only loses older candidates.
#pragma once

#include <cstdint>
#include <vector>

namespace cps {

// Pending positions after which the parse goes on from the current position (see above); a
// test lowers it.
extern std::int32_t OptimalParseForceCommitAfter;

struct TMatchPair {
    std::int32_t Length;
    std::int32_t Distance;
};

class TPairFinder {
public:
    // Longest walk of one search (see above).
    static constexpr std::int32_t kMaxWalk = 1 << 14;

    // Prepares empty trees for `n` bytes at `data`; matches reach at most `maxDistance` back and
    // are at most `maxMatch` long.
    void Start(const std::uint8_t* data, std::int32_t n, std::int32_t maxDistance,
               std::int32_t maxMatch);
    // Inserts p and writes into `pairs` (room for maxMatch - 2) the useful matches at p: lengths
    // 3 or more, increasing, each with the nearest distance offering it (so distances increase
    // too); returns their number. Called for every p = 0, 1, .. n - 3 in this order.
    std::int32_t Find(std::int32_t p, TMatchPair* pairs);

private:
    const std::uint8_t* data_ = nullptr;
    std::int32_t n_ = 0;
    std::uint32_t window_ = 0; // maxDistance + 1 positions: the ring of tree nodes
    std::int32_t maxMatch_ = 0;
    std::uint32_t cyclic_ = 0;         // p mod window_
    std::vector<std::uint32_t> heads_; // per hash: the root, as position + window_ (0: none)
    std::vector<std::uint32_t> sons_;  // per ring slot: smaller and greater child, same form
};

} // namespace cps
