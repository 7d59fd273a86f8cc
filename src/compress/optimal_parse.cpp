// The optimal parse of the LZ77 encoder and its binary-tree match finder (the algorithm and
// why it is exact: optimal_parse.h).
#include "compress/optimal_parse.h"

#include "compress/lz77_tables.h"
#include "compress/lz77_token_writer.h"
#include "compress/match_search.h"
#include "cps/progress.h"
#include "cps/slide_dic.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace cps {

// ---- TPairFinder ----------------------------------------------------------------------------

namespace {

constexpr int kHashBits = 16;

inline std::uint32_t Hash3(const std::uint8_t* p) {
    const std::uint32_t v = p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
    return (v * 2654435761u) >> (32 - kHashBits);
}

} // namespace

void TPairFinder::Start(const std::uint8_t* data, std::int32_t n, std::int32_t maxDistance,
                        std::int32_t maxMatch) {
    data_ = data;
    n_ = n;
    window_ = static_cast<std::uint32_t>(maxDistance) + 1;
    maxMatch_ = maxMatch;
    cyclic_ = 0;
    heads_.assign(std::size_t{1} << kHashBits, 0);
    sons_.assign(2 * std::size_t{window_}, 0);
}

std::int32_t TPairFinder::Find(std::int32_t p, TMatchPair* pairs) {
    const std::int32_t limit = std::min(maxMatch_, n_ - p);
    const std::uint8_t* const s = data_ + p;
    const std::uint32_t self = static_cast<std::uint32_t>(p) + window_;
    std::uint32_t& head = heads_[Hash3(s)];
    std::uint32_t cur = head;
    head = self;

    // ptr1: where the next key smaller than P's hangs; ptr0: the next greater one.
    std::uint32_t* ptr1 = &sons_[2 * std::size_t{cyclic_}];
    std::uint32_t* ptr0 = ptr1 + 1;
    std::int32_t len0 = 0, len1 = 0, best = kMinMatch - 1, count = 0;
    for (std::int32_t walk = kMaxWalk;; --walk) {
        const std::uint32_t delta = self - cur; // cur 0 (none): beyond every window
        if (delta >= window_ || walk == 0) {
            *ptr0 = *ptr1 = 0;
            break;
        }
        const std::uint32_t slot = cyclic_ >= delta ? cyclic_ - delta : cyclic_ + window_ - delta;
        std::uint32_t* const node = &sons_[2 * std::size_t{slot}];
        const std::uint8_t* const c = s - delta;
        std::int32_t len = std::min(len0, len1);
        if (c[len] == s[len]) {
            len = ExtendMatch(c, s, len + 1, limit);
            if (len > best) {
                best = len;
                pairs[count++] = {len, static_cast<std::int32_t>(delta)};
            }
            if (len == limit) { // equal keys: P takes the older one's place and children
                *ptr1 = node[0];
                *ptr0 = node[1];
                break;
            }
        }
        if (c[len] < s[len]) {
            *ptr1 = cur;
            ptr1 = node + 1;
            cur = *ptr1;
            len1 = len;
        } else {
            *ptr0 = cur;
            ptr0 = node;
            cur = *ptr0;
            len0 = len;
        }
    }
    if (++cyclic_ == window_) cyclic_ = 0;
    return count;
}

// ---- The parse ------------------------------------------------------------------------------

std::int32_t OptimalParseForceCommitAfter = 1 << 20;

namespace {

constexpr std::int32_t kRingSize = 512; // more than the longest edge (256)
constexpr std::int32_t kRingMask = kRingSize - 1;
constexpr std::int32_t kCommitEvery = 1 << 15;
constexpr std::int32_t kGiveUpFrom = 2048; // as the exact encoder's check
constexpr std::int32_t kGiveUpEvery = 256; // positions between two running give-up tests
constexpr std::uint64_t kLiteralBits = 9;
constexpr std::uint64_t kUnreached = std::numeric_limits<std::uint64_t>::max();
static_assert(kRingSize > kMinMatch + kLengthCodes - 1, "the ring holds every edge's end");

// An incoming edge: length << 16 | distance; a literal has length 1 and distance 0.
constexpr std::uint32_t kLiteralEdge = 1u << 16;
inline std::int32_t EdgeLength(std::uint32_t edge) {
    return static_cast<std::int32_t>(edge >> 16);
}
inline std::int32_t EdgeDistance(std::uint32_t edge) {
    return static_cast<std::int32_t>(edge & 0xFFFF);
}

// BitCount(d) for d >= 1, without its loop (the distances of every pair go through it).
inline std::int32_t DistanceBits(std::int32_t d) {
    return 32 - __builtin_clz(static_cast<std::uint32_t>(d));
}

// Costs by bit count b (index b) and by length L (index L), in bits.
struct TCostTables {
    std::array<std::uint64_t, kBitCountCodes + 1> Distance{};
    std::array<std::uint64_t, kMinMatch + kLengthCodes> Length{};
    constexpr TCostTables() {
        for (int b = 1; b <= kBitCountCodes; ++b) Distance[b] = diLen[b - 1] + std::uint64_t(b);
        for (int k = 0; k < kLengthCodes; ++k) Length[k + kMinMatch] = 1 + mlLen[k];
    }
};
constexpr TCostTables kCosts;

class TOptimalParser {
public:
    TOptimalParser(const std::uint8_t* data, std::int32_t n, std::int32_t dicSize,
                   std::int32_t maxMatch, std::int32_t giveUpRatio, TTokenWriter& tokens,
                   std::array<std::int32_t, 254>& lengthCounts,
                   std::array<std::int32_t, 16>& bitCounts, TProgressObserver* observer,
                   TLZ77Observer* tokenObserver)
        : d_(data), n_(n), maxMatch_(maxMatch), giveUpRatio_(giveUpRatio), tokens_(tokens),
          lengthCounts_(lengthCounts), bitCounts_(bitCounts), observer_(observer),
          tokenObserver_(tokenObserver) {
        finder_.Start(data, n, dicSize - maxMatch, maxMatch);
        pairs_.resize(static_cast<std::size_t>(maxMatch));
    }

    // Writes the tokens of a cheapest parse; false when the running give-up test stopped it.
    bool Run() {
        std::array<std::uint64_t, kRingSize> cost;
        cost.fill(kUnreached);
        cost[0] = 0;
        std::int32_t nextCommit = kCommitEvery;
        // Without an observer the next report lies past the input and is never reached.
        std::int64_t nextReport = observer_ != nullptr ? 0 : std::int64_t{n_} + 1;
        for (std::int32_t i = 0; i < n_; ++i) {
            if (i >= nextReport) {
                CheckProgress(observer_, i, n_);
                nextReport = std::int64_t{i} + kProgressStep;
            }
            const std::uint64_t c = cost[i & kRingMask];
            cost[i & kRingMask] = kUnreached; // the slot of position i + kRingSize from now on
            if (i % kGiveUpEvery == 0 && GivesUp(i, c)) return false;
            if (i - base_ >= nextCommit) {
                const std::int32_t a = MeetingPoint(i);
                if (a > base_) {
                    EmitTo(a);
                } else if (i - base_ >= OptimalParseForceCommitAfter) {
                    // No meeting point: the path goes through i from here on.
                    EmitTo(i);
                    for (std::int32_t p = i + 1; p <= i + maxMatch_; ++p)
                        cost[p & kRingMask] = kUnreached;
                }
                nextCommit = i - base_ + kCommitEvery;
            }
            const std::size_t reach = static_cast<std::size_t>(i - base_) + maxMatch_ + 1;
            if (edges_.size() < reach) edges_.resize(reach + kCommitEvery);

            Relax(cost, i + 1, c + kLiteralBits, kLiteralEdge);
            if (n_ - i < kMinMatch) continue;
            const std::int32_t count = finder_.Find(i, pairs_.data());
            std::int32_t length = kMinMatch;
            for (std::int32_t k = 0; k < count; ++k) {
                const TMatchPair m = pairs_[k];
                const std::uint64_t base = c + kCosts.Distance[DistanceBits(m.Distance)];
                const std::uint32_t distance = static_cast<std::uint32_t>(m.Distance);
                for (; length <= m.Length; ++length)
                    Relax(cost, i + length, base + kCosts.Length[length],
                          static_cast<std::uint32_t>(length) << 16 | distance);
            }
        }
        totalBits_ = static_cast<std::int64_t>(cost[n_ & kRingMask]);
        EmitTo(n_);
        return true;
    }

    std::int64_t TotalBits() const { return totalBits_; }

private:
    // An equal cost goes to the later edge: then on runs and repeats the paths to neighbouring
    // positions share their beginning (the irregular step comes last), and their back-links
    // meet.
    void Relax(std::array<std::uint64_t, kRingSize>& cost, std::int32_t to, std::uint64_t c,
               std::uint32_t edge) {
        std::uint64_t& slot = cost[to & kRingMask];
        if (c <= slot) {
            slot = c;
            edges_[static_cast<std::size_t>(to - base_)] = edge;
        }
    }

    std::int32_t Parent(std::int32_t p) const {
        return p - EdgeLength(edges_[static_cast<std::size_t>(p - base_)]);
    }

    // The position where the back-links of i and the MaxMatch - 1 positions before it meet
    // (base_ when they meet only there): all of them descend from base_, the last meeting
    // point. The newest position of the set is replaced by its parent until one is left.
    std::int32_t MeetingPoint(std::int32_t i) {
        heap_.clear();
        for (std::int32_t p = std::max(base_, i + 1 - maxMatch_); p <= i; ++p) heap_.push_back(p);
        std::make_heap(heap_.begin(), heap_.end());
        for (;;) {
            std::pop_heap(heap_.begin(), heap_.end());
            const std::int32_t x = heap_.back();
            heap_.pop_back();
            while (!heap_.empty() && heap_.front() == x) {
                std::pop_heap(heap_.begin(), heap_.end());
                heap_.pop_back();
            }
            if (heap_.empty() || x <= base_) return x;
            heap_.push_back(Parent(x));
            std::push_heap(heap_.begin(), heap_.end());
        }
    }

    // Writes the tokens of the chosen path from base_ to `to` and makes `to` the new base.
    // Emit, compiled without the token observer's calls when there is none.
    void EmitTo(std::int32_t to) { tokenObserver_ != nullptr ? Emit<true>(to) : Emit<false>(to); }

    template <bool Observed> void Emit(std::int32_t to) {
        path_.clear();
        for (std::int32_t p = to; p > base_; p = Parent(p))
            path_.push_back(edges_[static_cast<std::size_t>(p - base_)]);
        std::int32_t p = base_;
        for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
            const std::int32_t length = EdgeLength(*it);
            if (length == 1) {
                tokens_.PutLiteral(d_[p]);
                if constexpr (Observed) tokenObserver_->OnToken(TLZ77Token{p, 1, 0, 9});
            } else {
                const std::int32_t distance = EdgeDistance(*it);
                const std::int32_t b = DistanceBits(distance);
                const int bits = tokens_.PutMatch(length, distance, b);
                if constexpr (Observed)
                    tokenObserver_->OnToken(TLZ77Token{p, length, distance, bits});
                lengthCounts_[length - kMinMatch] += 1;
                bitCounts_[b - 1] += 1;
            }
            p += length;
        }
        edges_.erase(edges_.begin(), edges_.begin() + (to - base_));
        base_ = to;
    }

    // The running give-up test at position i, whose cheapest cost is c (see optimal_parse.h).
    bool GivesUp(std::int32_t i, std::uint64_t c) const {
        const std::int64_t slack = std::int64_t{maxMatch_} + 2; // the exact encoder's longest step
        if (giveUpRatio_ == 0 || i < kGiveUpFrom + slack) return false;
        const std::int64_t bits = static_cast<std::int64_t>(c) - std::int64_t{9} * slack;
        const std::int64_t bytes = kLZ77HeaderBytes + std::max<std::int64_t>(0, bits) / 8;
        return bytes * 100 >= std::int64_t{giveUpRatio_} * i;
    }

    const std::uint8_t* d_;
    std::int32_t n_, maxMatch_, giveUpRatio_;
    TTokenWriter& tokens_;
    std::array<std::int32_t, 254>& lengthCounts_;
    std::array<std::int32_t, 16>& bitCounts_;
    TProgressObserver* observer_;
    TLZ77Observer* tokenObserver_; // told of each token as Emit writes it
    TPairFinder finder_;
    std::vector<TMatchPair> pairs_;
    std::vector<std::uint32_t> edges_; // incoming edge of positions base_, base_ + 1, ..
    std::vector<std::int32_t> heap_;
    std::vector<std::uint32_t> path_;
    std::int32_t base_ = 0; // every position from here on descends from it
    std::int64_t totalBits_ = 0;
};

} // namespace

std::int32_t TSlideDic::EncodeOptimal(std::int32_t n) {
    TBitStream& out = *OutStream_;
    WriteLZ77Header(out, DicSize_, LazyCount_, MaxMatch_);
    InData_ = InStream_->Memory();
    InSize_ = n;
    TTokenWriter tokens(static_cast<std::size_t>(n) / 2 + 16);
    TOptimalParser parser(InData_, n, DicSize_, MaxMatch_, GiveUpRatio_, tokens, MatchLengthCounts_,
                          PositionBitsCounts_, Observer_, TokenObserver_);
    const bool coded = parser.Run();
    const std::int64_t totalBits = parser.TotalBits();
    const std::int64_t dataBytes = totalBits / 8;
    const std::int64_t codedSize = kLZ77HeaderBytes + (totalBits + 7) / 8;
    const bool failsTest =
        GiveUpRatio_ > 0 && ((n >= kGiveUpFrom && (kLZ77HeaderBytes + dataBytes) * 100 >=
                                                      std::int64_t{GiveUpRatio_} * n) ||
                             codedSize > std::int64_t{n} + 4);
    if (!coded || failsTest || dataBytes > kMaxDataBytes) return EncodeStored();
    Position_ = n;
    InData_ = nullptr;
    return FinishLZ77Stream(out, tokens, totalBits);
}

} // namespace cps
