// The chain levels of the LZ77 encoder: hash-chain finder, greedy and lazy parse (the algorithm
// and its settings: level_parse.h).
#include "compress/level_parse.h"

#include "compress/lz77_tables.h"
#include "compress/lz77_token_writer.h"
#include "compress/match_search.h"
#include "cps/coder_observer.h"
#include "cps/common.h"
#include "cps/slide_dic.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace cps {

// The parse and the good, nice and lazy lengths follow zlib's levels 1-7 (MaxMatch is 256
// here, not 258); the chains, the 4-byte hash with the nearest 3-byte position, the skipping of
// level 1 and level 8 were measured on the benchmark's inputs (docs/LEVELS.md).
const std::array<TChainLevel, kLastChainLevel> kChainLevels = {{
    // HashBytes, Lazy, MaxChain, GoodLength, NiceLength, MaxLazy, Near3, SkipAfter
    {4, false, 4, 4, 8, 4, true, 32},
    {4, false, 8, 4, 16, 5, true, 0},
    {4, false, 32, 4, 32, 6, true, 0},
    {4, true, 16, 4, 16, 4, true, 0},
    {4, true, 32, 8, 32, 16, true, 0},
    {4, true, 64, 8, 64, 16, true, 0},
    {4, true, 256, 8, 128, 32, true, 0},
    {4, true, 1024, 32, 256, 256, true, 0},
}};
namespace {

constexpr int kHashBits = 16;
constexpr int kNearBits = 14;                 // the table of the nearest 3-byte positions (Near3)
constexpr std::uint32_t kRingSize = 1u << 16; // the largest window: no link inside it is lost
constexpr std::uint32_t kRingMask = kRingSize - 1;
constexpr std::int32_t kGiveUpFrom = 2048; // as the exact encoder's check
constexpr std::int32_t kLiteralBits = 9;

inline std::uint32_t Hash(const std::uint8_t* p, std::int32_t bytes) {
    std::uint32_t v;
    if (bytes == 4) {
        std::memcpy(&v, p, 4);
    } else {
        v = p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
    }
    return (v * 2654435761u) >> (32 - kHashBits);
}

inline std::uint32_t Load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The 4 bytes at p (little-endian), or when only 3 may be read, those 3.
inline std::uint32_t Load32Or3(const std::uint8_t* p, bool four) {
    return four ? Load32(p) : p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
}

inline std::int32_t MatchBits(std::int32_t length, std::int32_t distance) {
    const std::int32_t b = 32 - __builtin_clz(static_cast<std::uint32_t>(distance));
    return 1 + mlLen[length - kMinMatch] + diLen[b - 1] + b;
}

// Bits a match saves against its bytes as literals; negative when it costs more.
inline std::int32_t Savings(std::int32_t length, std::int32_t distance) {
    return kLiteralBits * length - MatchBits(length, distance);
}

class TChainParse {
public:
    TChainParse(const std::uint8_t* data, std::int32_t n, const TChainLevel& level,
                std::int32_t dicSize, std::int32_t maxMatch, std::int32_t giveUpRatio,
                std::vector<std::uint32_t>& head, std::vector<std::uint32_t>& near,
                std::vector<std::uint32_t>& prev, TTokenWriter& tokens,
                std::array<std::int32_t, 254>& lengthCounts,
                std::array<std::int32_t, 16>& bitCounts, TProgressObserver* observer,
                TLZ77Observer* tokenObserver)
        : d_(data), n_(n), level_(level), maxDistance_(dicSize - maxMatch), maxMatch_(maxMatch),
          giveUpRatio_(giveUpRatio), head_(head.data()), near_(near.data()), prev_(prev.data()),
          tokens_(tokens), lengthCounts_(lengthCounts), bitCounts_(bitCounts), observer_(observer),
          tokenObserver_(tokenObserver), lastHashed_(n - level.HashBytes),
          lastSearched_(level.Near3 ? n - kMinMatch : lastHashed_) {
        nextReport_ = observer_ != nullptr ? 0 : std::int64_t{n} + 1;
    }

    bool Run() { return level_.Lazy ? RunLazy() : RunGreedy(); }
    std::int64_t TotalBits() const { return totalBits_; }

private:
    // Enters p into its chain; returns the chain's previous newest position + 1 (0: none).
    std::uint32_t Insert(std::int32_t p) {
        if (p > lastHashed_) { // the last 3 bytes, with 4-byte chains: the 3-byte table alone
            nearCand_ = 0;
            if (level_.Near3 && p == n_ - kMinMatch) {
                std::uint32_t& x = near_[Hash(d_ + p, 3) >> (kHashBits - kNearBits)];
                nearCand_ = x;
                x = static_cast<std::uint32_t>(p) + 1;
            }
            return 0;
        }
        std::uint32_t& h = head_[Hash(d_ + p, level_.HashBytes)];
        const std::uint32_t older = h;
        prev_[static_cast<std::uint32_t>(p) & kRingMask] = older;
        h = static_cast<std::uint32_t>(p) + 1;
        if (level_.Near3) {
            std::uint32_t& x = near_[Hash(d_ + p, 3) >> (kHashBits - kNearBits)];
            nearCand_ = x;
            x = static_cast<std::uint32_t>(p) + 1;
        }
        return older;
    }

    void InsertRange(std::int32_t from, std::int32_t to) { // from <= p < to, those with a hash
        to = std::min(to, lastSearched_ + 1);
        for (std::int32_t p = from; p < to; ++p) Insert(p);
    }

    // The best match at p among the chain from `cand` on that is longer than `atLeast` (see
    // level_parse.h), or (0, 0).
    TMatch Walk(std::int32_t p, std::uint32_t cand, std::int32_t chain, std::int32_t atLeast) {
        TMatch best;
        const std::int32_t limit = std::min(maxMatch_, n_ - p);
        if (limit < kMinMatch || atLeast >= limit) return best;
        const std::int32_t nice = std::min(level_.NiceLength, limit);
        const std::uint8_t* const s = d_ + p;
        std::int32_t bestLen = std::max(atLeast, kMinMatch - 1);
        std::int32_t bestBits = 0;
        // A candidate can beat bestLen only when it agrees in the bytes bestLen - 3 .. bestLen
        // (one 4-byte compare, once bestLen is 3 or more) and in the first three bytes (a hash
        // collision may differ there): fewer branches than comparing byte by byte, and no
        // candidate lost. The loads stay inside the input: bestLen < limit <= n - p, and the 4
        // bytes at p and at a candidate exist whenever 4 or more remain (else 3 are read).
        const std::uint32_t head3 = Load32Or3(s, limit >= 4) & 0xFFFFFFu;
        for (; cand != 0 && chain > 0; --chain) {
            const std::int32_t c = static_cast<std::int32_t>(cand) - 1;
            const std::int32_t distance = p - c;
            if (distance > maxDistance_) break;
            const std::uint8_t* const q = d_ + c;
            cand = prev_[static_cast<std::uint32_t>(c) & kRingMask];
            if (bestLen >= kMinMatch && Load32(q + bestLen - 3) != Load32(s + bestLen - 3))
                continue;
            if ((Load32(q) & 0xFFFFFFu) != head3) continue; // q + 3 <= p + 2 < n
            const std::int32_t len = ExtendMatch(q, s, kMinMatch, limit);
            if (len <= bestLen) continue;
            const std::int32_t bits = MatchBits(len, distance);
            // Farther and longer: taken only when the extra bits cost less than the extra
            // bytes as literals.
            if (best.Length != 0 && bits >= bestBits + kLiteralBits * (len - best.Length)) continue;
            best = {len, distance};
            bestLen = len;
            bestBits = bits;
            if (len >= nice) break;
        }
        if (best.Length == 0 && level_.Near3 && bestLen < kMinMatch && nearCand_ != 0) {
            // No match of 4 bytes in the chain: the nearest position sharing 3 bytes.
            const std::int32_t c = static_cast<std::int32_t>(nearCand_) - 1;
            const std::int32_t distance = p - c;
            if (distance <= maxDistance_ && (Load32(d_ + c) & 0xFFFFFFu) == head3) {
                const std::int32_t len = ExtendMatch(d_ + c, s, kMinMatch, limit);
                best = {len, distance};
                bestBits = MatchBits(len, distance);
            }
        }
        if (best.Length != 0 && bestBits > kLiteralBits * best.Length) best = {};
        return best;
    }

    void Literal(std::int32_t p) {
        tokens_.PutLiteral(d_[p]);
        totalBits_ += kLiteralBits;
        if (tokenObserver_) tokenObserver_->OnToken(TLZ77Token{p, 1, 0, kLiteralBits});
    }

    void Match(std::int32_t p, const TMatch& m) {
        const std::int32_t b = 32 - __builtin_clz(static_cast<std::uint32_t>(m.Distance));
        const int bits = tokens_.PutMatch(m.Length, m.Distance, b);
        totalBits_ += bits;
        lengthCounts_[m.Length - kMinMatch] += 1;
        bitCounts_[b - 1] += 1;
        if (tokenObserver_) tokenObserver_->OnToken(TLZ77Token{p, m.Length, m.Distance, bits});
    }

    // After the tokens up to `coded`: progress, and whether coding goes on (the give-up check
    // and the 30-bit DataBytes).
    bool Continue(std::int32_t coded) {
        if (coded >= nextReport_) {
            CheckProgress(observer_, coded, n_);
            nextReport_ = std::int64_t{coded} + kProgressStep;
        }
        if (giveUpRatio_ > 0 && coded >= kGiveUpFrom &&
            (kLZ77HeaderBytes + totalBits_ / 8) * 100 >= std::int64_t{giveUpRatio_} * coded)
            return false;
        return totalBits_ / 8 <= kMaxDataBytes;
    }

    bool RunGreedy() {
        std::int32_t p = 0;
        std::int32_t misses = 0; // searches in a row that found nothing
        while (p < n_) {
            TMatch m;
            if (p <= lastSearched_) m = Walk(p, Insert(p), level_.MaxChain, 0);
            if (m.Length != 0) {
                Match(p, m);
                if (m.Length <= level_.MaxLazy) InsertRange(p + 1, p + m.Length);
                p += m.Length;
                misses = 0;
            } else {
                // Where nothing matches for long (compressed or random bytes), SkipAfter
                // searches only every second, third .. position; the others are literals.
                std::int32_t step = 1;
                if (level_.SkipAfter > 0) step += ++misses / level_.SkipAfter;
                step = std::min(step, n_ - p);
                for (std::int32_t i = 0; i < step; ++i) Literal(p + i);
                p += step;
            }
            if (!Continue(p)) return false;
        }
        return true;
    }

    bool RunLazy() {
        TMatch waiting;       // the match found at p - 1, or none
        bool pending = false; // p - 1 waits for its token (a literal unless `waiting`)
        std::int32_t p = 0;
        while (p < n_) {
            TMatch m;
            if (p <= lastSearched_) {
                const std::uint32_t cand = Insert(p);
                if (waiting.Length < level_.MaxLazy) {
                    const std::int32_t chain = waiting.Length >= level_.GoodLength
                                                   ? std::max(1, level_.MaxChain / 4)
                                                   : level_.MaxChain;
                    m = Walk(p, cand, chain, waiting.Length);
                }
            }
            if (waiting.Length != 0 &&
                !(m.Length > waiting.Length &&
                  Savings(m.Length, m.Distance) > Savings(waiting.Length, waiting.Distance))) {
                // The match at p - 1 is taken; p is already in its chain.
                Match(p - 1, waiting);
                const std::int32_t end = p - 1 + waiting.Length;
                InsertRange(p + 1, end);
                p = end;
                waiting = {};
                pending = false;
                if (!Continue(p)) return false;
                continue;
            }
            if (pending) {
                Literal(p - 1);
                if (!Continue(p)) return false;
            }
            waiting = m;
            pending = true;
            ++p;
        }
        // A match at n - 1 cannot be: what waits there is a literal.
        if (pending) {
            Literal(n_ - 1);
            if (!Continue(n_)) return false;
        }
        return true;
    }

    const std::uint8_t* d_;
    const std::int32_t n_;
    const TChainLevel level_;
    const std::int32_t maxDistance_, maxMatch_, giveUpRatio_;
    std::uint32_t* head_;
    std::uint32_t* near_;
    std::uint32_t nearCand_ = 0; // Near3: the last Insert's nearest 3-byte position + 1
    std::uint32_t* prev_;
    TTokenWriter& tokens_;
    std::array<std::int32_t, 254>& lengthCounts_;
    std::array<std::int32_t, 16>& bitCounts_;
    TProgressObserver* observer_;
    TLZ77Observer* tokenObserver_;
    const std::int32_t lastHashed_;   // the last position whose hash bytes lie inside the input
    const std::int32_t lastSearched_; // the last position searched (3 bytes left, with Near3)
    std::int64_t nextReport_ = 0;
    std::int64_t totalBits_ = 0;
};

} // namespace

bool TLevelParser::Encode(const std::uint8_t* data, std::int32_t n, std::int32_t level,
                          std::int32_t dicSize, std::int32_t maxMatch, std::int32_t giveUpRatio,
                          TTokenWriter& tokens, std::array<std::int32_t, 254>& lengthCounts,
                          std::array<std::int32_t, 16>& bitCounts, TProgressObserver* observer,
                          TLZ77Observer* tokenObserver) {
    const std::int32_t index = std::clamp(level, kFirstChainLevel, kLastChainLevel) - 1;
    const TChainLevel& lv = kChainLevels[static_cast<std::size_t>(index)];
    head_.assign(std::size_t{1} << kHashBits, 0);
    if (lv.Near3) near_.assign(std::size_t{1} << kNearBits, 0);
    if (prev_.size() != kRingSize) prev_.resize(kRingSize);
    TChainParse parse(data, n, lv, dicSize, maxMatch, giveUpRatio, head_, near_, prev_, tokens,
                      lengthCounts, bitCounts, observer, tokenObserver);
    const bool coded = parse.Run();
    totalBits_ = parse.TotalBits();
    return coded;
}

// ---- TSlideDic's side -----------------------------------------------------------------------

void TSlideDic::SetChainLevel(std::int32_t value) {
    if (value >= 0 && value <= kLastChainLevel) ChainLevel_ = value;
}

std::int32_t TSlideDic::EncodeLevel(std::int32_t n) {
    TBitStream& out = *OutStream_;
    const bool lazy = kChainLevels[static_cast<std::size_t>(ChainLevel_ - 1)].Lazy;
    WriteLZ77Header(out, DicSize_, lazy ? 1 : 0, MaxMatch_);
    InData_ = InStream_->Memory();
    InSize_ = n;
    if (!LevelParser_) LevelParser_ = std::make_unique<TLevelParser>();
    TTokenWriter tokens(static_cast<std::size_t>(n) / 2 + 16);
    const bool coded =
        LevelParser_->Encode(InData_, n, ChainLevel_, DicSize_, MaxMatch_, GiveUpRatio_, tokens,
                             MatchLengthCounts_, PositionBitsCounts_, Observer_);
    if (!coded) return EncodeStored();
    Position_ = n;
    InData_ = nullptr;
    return FinishLZ77Stream(out, tokens, LevelParser_->TotalBits());
}

} // namespace cps
