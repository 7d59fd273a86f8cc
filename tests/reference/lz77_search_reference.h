// The LZ77 encoder transcribed literally, step by step, as the oracle of TSlideDic::Encode and of
// its fast match finders: the exhaustive window scan, the chain searches with their node pool
// (insertion, removal of the oldest node, free-slot search, pruning), lazy evaluation, the
// give-up check and the header patch. Nothing is clever here; every loop is the plain rule, so
// this is slow (the exhaustive scan costs up to a window of comparisons per position) and meant
// for short inputs or small windows.
//
// The tokens are written with a bit writer of its own (least significant bit first), not with
// TBitStream, so the oracle shares nothing with the product but the fixed code tables.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace cps::reference {

struct TLZ77EncodeParams {
    std::int32_t DicSize = 65536;
    std::int32_t MaxMatch = 256;
    std::int32_t GiveUpRatio = 95;
    std::int32_t LazyCount = 1;
    std::int32_t SearchMode = 1;
    std::int32_t HashSize = 256;
};

struct TLZ77EncodeResult {
    std::vector<std::uint8_t> Bytes; // the whole encoded stream (coded or stored form)
    std::array<std::int32_t, 254> MatchLengthCounts{};
    std::array<std::int32_t, 16> PositionBitsCounts{};
    // The chains as the run left them: per bucket, its nodes (Pos, Key) oldest first, and the
    // size of the node pool.
    std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> Buckets;
    std::size_t PoolSize = 0;
};

// Encodes `data` with the given parameters (assumed within the setters' ranges).
TLZ77EncodeResult LZ77Encode(const std::vector<std::uint8_t>& data,
                             const TLZ77EncodeParams& params);

// One literal search at position p of `data`, without chains: the exhaustive scan. Returns
// (length, distance), (0, 0) when nothing was found.
std::pair<std::int32_t, std::int32_t> LZ77SearchAll(const std::vector<std::uint8_t>& data,
                                                    std::int32_t p, std::int32_t dicSize,
                                                    std::int32_t maxMatch);

} // namespace cps::reference
