// The compression levels of the LZ77 encoder (TSlideDic::SetChainLevel): parsers of our own
// that trade thoroughness for speed, beside the four specified searches, whose bytes they never
// change. They write ordinary coded forms (the same header, tokens and limits as the exact
// encoder: distances up to DicSize - MaxMatch, lengths 3 to MaxMatch), which every decoder reads.
//
// The finder: hash chains. Every position p enters the chain of the hash of its next 3 or 4
// bytes (HashBytes); a table of heads gives a chain's newest position, and a ring of 65536 links
// the older ones (the ring is as large as the largest window, so a link inside the window is
// never overwritten). A search walks from the newest position back, at most MaxChain links
// (a quarter of them once the match in hand is GoodLength long), stops at the first match of
// NiceLength bytes, and stops at the first position out of the window. Distances grow along the
// walk, so of equally long candidates the first met, the one with the fewest distance bits, is
// kept; a longer one replaces it only when its extra bits cost less than the literals of the
// extra bytes would (9 each).
//
// Why 4-byte chains with the nearest 3-byte position (Near3). Under the fixed codes a match of 3
// bytes is cheap (14 to 24 bits against 27 for the literals), so the exhaustive search gains
// much from them; but a chain of 3-byte hashes is long on text (every "the", every digit run)
// and most of its links end at 3 bytes. Walking the chain of 4 bytes and, when it holds no
// match, trying the one newest position of the same 3 bytes (a second, small table) finds
// nearly all the 3-byte matches that pay, at a fraction of the walk: on 20 MB of the
// benchmark's log, with 128 links, 2.8 % smaller than 4-byte chains alone and as small as 3-byte
// chains, for 22 % less processor time than those.
//
// The parse, as zlib's levels have it:
//   greedy (levels 1-3)  the match found at p is taken; the positions inside it enter the chains
//                        only when it is at most MaxLazy long (long matches skip them: most
//                        of the time on long repeats goes there). Level 1 also searches less
//                        where nothing has matched for a while (SkipAfter);
//   lazy (levels 4-8)    the match at p waits for the search at p + 1: when that one is longer
//                        and saves more bits, p becomes a literal and the match at p + 1 waits
//                        in turn; otherwise the match at p is taken. No search at p + 1 follows
//                        a match of MaxLazy bytes or more.
// A match is taken only when it costs no more bits than its bytes as literals (under the fixed
// codes a match of length L at distance D costs 1 + mlLen[L-3] + diLen[b-1] + b bits, b =
// BitCount(D), the literals 9 x L).
//
// Level 9 is no chain parse: it is the optimal parse (the max preset); presets.h maps it.
//
// Every search is bounded (MaxChain links, each extended at most MaxMatch bytes), so the work is
// linear in the input whatever it holds (cps_bench lz77-pathology measures it).
//
// The give-up check is the exact encoder's: after each token, once 2048 bytes are coded, the
// stored form is written when (7 + whole bytes written) x 100 >= GiveUpRatio x bytes coded.
#pragma once

#include "cps/progress.h"

#include <array>
#include <cstdint>
#include <vector>

namespace cps {

class TLZ77Observer;
class TTokenWriter;

// One chain level's settings.
struct TChainLevel {
    std::int32_t HashBytes;     // 3 or 4: the bytes a chain's positions share (but for collisions)
    bool Lazy;                  // one lazy step (levels 4-8) or greedy (1-3)
    std::int32_t MaxChain;      // the most links a search follows
    std::int32_t GoodLength;    // a match this long in hand cuts the next walk to a quarter
    std::int32_t NiceLength;    // a match this long ends the walk
    std::int32_t MaxLazy;       // greedy: longest match whose positions enter the chains; lazy: the
                                // match length from which the next position is not searched
    bool Near3 = false;         // with 4-byte chains: also try the nearest position sharing 3 bytes
    std::int32_t SkipAfter = 0; // greedy: after k x SkipAfter fruitless searches in a row, the
                                // next k positions are not searched (0: every one is)
};

constexpr std::int32_t kFirstChainLevel = 1;
constexpr std::int32_t kLastChainLevel = 8;

// The settings of levels 1 .. 8 (index level - 1).
extern const std::array<TChainLevel, kLastChainLevel> kChainLevels;

class TLevelParser {
public:
    // Codes `n` bytes at `data` (n >= 1) into `tokens` with chain level `level` (1 .. 8), a window
    // of `dicSize` bytes and matches of at most `maxMatch` bytes. Returns false when the give-up
    // check (or the 30-bit DataBytes) stopped it: the caller writes the stored form then. Counts
    // the matches written into the two arrays (TSlideDic's report counts) and tells
    // `tokenObserver` (when not null) of every token.
    bool Encode(const std::uint8_t* data, std::int32_t n, std::int32_t level, std::int32_t dicSize,
                std::int32_t maxMatch, std::int32_t giveUpRatio, TTokenWriter& tokens,
                std::array<std::int32_t, 254>& lengthCounts,
                std::array<std::int32_t, 16>& bitCounts, TProgressObserver* observer,
                TLZ77Observer* tokenObserver = nullptr);
    // The token bits of the last Encode.
    std::int64_t TotalBits() const { return totalBits_; }

private:
    std::vector<std::uint32_t> head_; // per hash: newest position + 1 (0: none)
    std::vector<std::uint32_t> near_; // per 3-byte hash: newest position + 1 (Near3)
    std::vector<std::uint32_t> prev_; // per position mod 65536: the older position + 1
    std::int64_t totalBits_ = 0;
};

} // namespace cps
