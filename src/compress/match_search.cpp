// The match finders of match_search.h: the recency-ordered search tree with its classes of equal
// keys for the exhaustive scan, and the key index beside the chain pool.
#include "compress/match_search.h"

#include "compress/lz77_tables.h"

#include <algorithm>

namespace cps {

// ---- TTreeFinder ----------------------------------------------------------------------------

void TTreeFinder::Start(const std::uint8_t* data, std::int32_t n, std::int32_t dicSize,
                        std::int32_t maxMatch, bool subset) {
    subset_ = subset;
    d_ = data;
    n_ = n;
    dicSize_ = dicSize;
    maxMatch_ = maxMatch;
    // A window holds positions P - (DicSize - MaxMatch) .. P - 1, so a ring of DicSize slots
    // holds the tree; a class's front may lie up to one more window back (see Insert), so its
    // links span two windows. Short inputs need no more slots than positions.
    const auto ringFor = [n](std::int32_t span) {
        std::int32_t ring = 1;
        while (ring < span && ring < n) ring *= 2;
        return ring;
    };
    const std::int32_t treeRing = ringFor(dicSize);
    const std::int32_t classRing = ringFor(2 * dicSize);
    treeMask_ = treeRing - 1;
    mask_ = classRing - 1;
    // Only the roots need clearing: every node reachable from them was inserted in this run,
    // and a node's children, front and (once replaced) forward link are written when it is
    // inserted (replaced). So a run that gives up after 2048 bytes costs little. The tags tell
    // inserted positions from the others, which only a partial feed has.
    children_.resize(2 * static_cast<std::size_t>(treeRing));
    int rootBits = kMinRootBits;
    while (rootBits < kMaxRootBits && (std::int32_t{1} << rootBits) < n) ++rootBits;
    rootShift_ = 32 - rootBits;
    roots_.assign(std::size_t{1} << rootBits, -1);
    wide_ = ForcedTreeBytes != 0 ? ForcedTreeBytes == 4 : ManyRepeats(data, n);
    treeBytes_ = wide_ ? 4 : 3;
    if (wide_) {
        heads3_.assign(std::size_t{1} << rootBits, TLink3{});
        links3_.resize(treeRing);
    }
    forward_.resize(classRing);
    front_.resize(classRing);
    if (subset)
        tag_.assign(classRing, -1);
    else
        tag_.clear();
    last_ = -1;
    next_ = 0;
    z_.clear();
}

bool TTreeFinder::Search(std::int32_t p, TMatch& result) {
    if (p > n_ - kMinMatch) { // no search starts where fewer than 3 bytes remain
        result = {};
        return true;
    }
    if (p < next_ - kRecent) return false;
    while (next_ <= p) {
        recent_[next_ % kRecent] = Insert(next_);
        ++next_;
    }
    TMatch& m = recent_[p % kRecent];
    if (m.Distance == kAskTriple) m = NewestTriple(p);
    if (m.Distance < 0) { // the limit was reached at the end of the input: find the oldest
        const std::int32_t lb = std::max(0, p + maxMatch_ - dicSize_);
        m.Distance = OldestRestMatch(p, lb);
        if (m.Distance < 0) return false; // cannot happen; the caller would scan literally
    }
    result = m;
    return true;
}

bool TTreeFinder::SearchInserted(std::int32_t p, TMatch& result) {
    if (p > n_ - kMinMatch) {
        result = {};
        return true;
    }
    if (p > last_) {
        TMatch m = Insert(p);
        last_ = p;
        if (m.Distance == kAskTriple) m = NewestTriple(p);
        if (m.Distance < 0) {
            m.Distance = OldestRestMatch(p, std::max(0, p + maxMatch_ - dicSize_));
            if (m.Distance < 0) return false; // cannot happen
        }
        recent_[p % kRecent] = m;
    } else if (p <= last_ - kRecent || tag_[p & mask_] != p) {
        return false;
    }
    result = recent_[p % kRecent];
    return true;
}

// Whether many positions of the input repeat an earlier three-byte prefix, as in text and most
// structured data: their trees are large, and splitting them by a fourth byte shortens the walks
// by more than the three-byte links cost. On data with few repeats (packed or random bytes) the
// trees are a node or two anyway and the links would only add work. Both choices give the same
// answers. Judged on positions spread evenly over the input, with a bitmap of prefix hashes
// standing in for the set of prefixes seen.
int TTreeFinder::ForcedTreeBytes = 0;

bool TTreeFinder::ManyRepeats(const std::uint8_t* data, std::int32_t n) {
    constexpr std::int32_t kSample = 4096;
    constexpr int kBits = 16; // 2^16 bits for 2^12 prefixes: few false repeats
    const std::int32_t m = std::min(n - 2, kSample);
    if (m < 1024) return true; // too short to tell, and cheap either way
    const std::int32_t stride = (n - 2) / m;
    std::array<std::uint64_t, (1 << kBits) / 64> seen{};
    std::int32_t repeats = 0;
    for (std::int32_t k = 0; k < m; ++k) {
        const std::uint32_t h = (Triple(data + k * stride) * 2654435761u) >> (32 - kBits);
        const std::uint64_t bit = std::uint64_t{1} << (h & 63);
        repeats += (seen[h >> 6] & bit) != 0;
        seen[h >> 6] |= bit;
    }
    return repeats * 3 >= m;
}

TMatch TTreeFinder::Insert(std::int32_t p) {
    const std::uint8_t* const d = d_;
    const std::int32_t mask = mask_;
    const std::int32_t treeMask = treeMask_;
    const std::int32_t limit = std::min(maxMatch_, n_ - p);
    const std::int32_t lb = std::max(0, p + maxMatch_ - dicSize_);
    if (limit < treeBytes_) {
        // The last search of the input (three bytes left), and no later search sees p: the
        // first window position holding those three bytes reaches the limit, if any does.
        const std::int32_t k = OldestRestMatch(p, lb);
        return k < 0 ? TMatch{} : TMatch{limit, k};
    }
    if (wide_) {
        TLink3& head3 = heads3_[HashOf3(d + p)];
        links3_[p & treeMask] = head3;
        head3 = {p, Triple(d + p)};
    }
    std::int32_t* const children = children_.data();       // 2i: smaller keys, 2i + 1: greater
    std::int32_t* smaller = &children[2 * (p & treeMask)]; // where the next smaller key hangs
    std::int32_t* greater = &children[2 * (p & treeMask) + 1];
    std::int32_t lenSmaller = 0, lenGreater = 0;
    std::int32_t bestLen = 0, bestPos = -1;
    front_[p & mask] = p;
    if (subset_) tag_[p & mask] = p;
    std::int32_t& root = roots_[RootOf(d + p)];
    std::int32_t cur = root;
    root = p;
    // The next walks begin at roots that can be fetched now: the root slot two positions on,
    // and the first node one position on (the next insert may still change it, in which case
    // only the hint is wasted).
    if (p + 2 + treeBytes_ <= n_) {
        __builtin_prefetch(&roots_[RootOf(d + p + 2)]);
        if (wide_) __builtin_prefetch(&heads3_[HashOf3(d + p + 2)]);
        const std::int32_t next = roots_[RootOf(d + p + 1)];
        __builtin_prefetch(&children[2 * (next & treeMask)]);
        __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(d) +
                                                         static_cast<std::intptr_t>(next)));
    }
    while (cur >= lb) {
        std::int32_t len = ExtendMatch(d + cur, d + p, std::min(lenSmaller, lenGreater), limit);
        if (len > bestLen) { // the path runs from newer to older: ties keep the newer
            bestLen = len;
            bestPos = cur;
        }
        if (len == limit) {
            if (limit == maxMatch_) {
                // Equal keys: p takes cur's place and joins its class. The front stored at cur
                // was inside cur's window, at most DicSize - MaxMatch before cur, and cur is at
                // most that far before p: the ring of two windows still holds the links.
                *smaller = children[2 * (cur & treeMask)];
                *greater = children[2 * (cur & treeMask) + 1];
                forward_[cur & mask] = p;
                std::int32_t f = front_[cur & mask];
                while (f < lb) f = forward_[f & mask];
                front_[p & mask] = f;
                return {limit, p - f};
            }
            // p's key is the rest of the input, a proper prefix of cur's key: cur is greater.
            *greater = cur;
            greater = &children[2 * (cur & treeMask)];
            lenGreater = len;
            cur = *greater;
            continue;
        }
        if (d[cur + len] < d[p + len]) {
            *smaller = cur;
            smaller = &children[2 * (cur & treeMask) + 1];
            lenSmaller = len;
            cur = *smaller;
        } else {
            *greater = cur;
            greater = &children[2 * (cur & treeMask)];
            lenGreater = len;
            cur = *greater;
        }
    }
    *smaller = -1;
    *greater = -1;
    if (bestLen == limit) return {limit, -1}; // resolved by Search when asked for
    if (bestLen >= treeBytes_) return {bestLen, p - bestPos};
    if (!wide_) return {0, 0}; // a hash neighbour's: not the scan's
    return {0, kAskTriple};    // resolved by NewestTriple when asked for
}

// No window position shares four bytes with p (a shorter best of the tree is a hash
// neighbour's): the answer is the newest one sharing three, if any. Asked only for the
// positions searched, a few at most after their insertion, when p's link is still in the ring.
TMatch TTreeFinder::NewestTriple(std::int32_t p) const {
    const std::int32_t lb = std::max(0, p + maxMatch_ - dicSize_);
    const std::uint32_t key3 = Triple(d_ + p);
    for (TLink3 j = links3_[p & treeMask_]; j.Pos >= lb; j = links3_[j.Pos & treeMask_])
        if (j.Key == key3) return {kMinMatch, p - j.Pos};
    return {};
}

// The oldest inserted j in [lb, p) whose next N - p bytes equal the rest of the input, as a
// distance. With r the reversed input from its end back one window and z its Z-function,
// distance k repeats the rest exactly when z[k] >= N - p; the oldest is the largest such k.
std::int32_t TTreeFinder::OldestRestMatch(std::int32_t p, std::int32_t lb) {
    if (z_.empty()) {
        const std::int32_t m = std::min(n_, dicSize_);
        const std::uint8_t* const end = d_ + n_ - 1; // r[k] = end[-k]
        z_.assign(m, 0);
        z_[0] = m;
        for (std::int32_t k = 1, l = 0, r = 0; k < m; ++k) {
            std::int32_t v = 0;
            if (k < r) v = std::min(r - k, z_[k - l]);
            while (k + v < m && end[-v] == end[-(k + v)]) ++v;
            z_[k] = v;
            if (k + v > r) {
                l = k;
                r = k + v;
            }
        }
    }
    const std::int32_t rest = n_ - p;
    for (std::int32_t k = p - lb; k >= 1; --k)
        if (z_[k] >= rest && (!subset_ || tag_[(p - k) & mask_] == p - k)) return k;
    return -1; // none (the tree saw a node of that length, so only for three bytes left)
}

// ---- TChainIndex ----------------------------------------------------------------------------

// The sub-chains stay allocated (and, right after Reset, empty) for the next Reset.
void TChainIndex::Unthread() {
    threaded_ = false;
}

void TChainIndex::Reset(std::int32_t poolSize) {
    threaded_ = true;
    if (poolSize == 0) { // no pool (SearchMode 0): no index either
        chains_.clear();
        where_.clear();
        maxPos_.clear();
        return;
    }
    for (TSubChain& chain : chains_) { // none yet: ChainAt makes them
        chain.Entries.clear();
        chain.Slots.clear();
        chain.Head = 0;
        chain.Removed = 0;
    }
    where_.assign(poolSize, -1);
    maxPos_.assign(poolSize, -1);
}

void TChainIndex::Grow(std::int32_t poolSize) {
    where_.resize(poolSize, -1);
    maxPos_.resize(poolSize, -1);
}

void TChainIndex::Inserted(const std::vector<TChainNode>& nodes, std::int32_t slot,
                           std::uint64_t tag) {
    const TChainNode& node = nodes[slot];
    maxPos_[slot] = node.Older != -1 ? std::max(node.Pos, maxPos_[node.Older]) : node.Pos;
    if (!threaded_) return;
    TSubChain& chain = ChainAt(node.Key);
    where_[slot] = static_cast<std::int32_t>(chain.Entries.size());
    chain.Entries.push_back({node.Pos, node.Key, tag});
    chain.Slots.push_back(slot);
}

void TChainIndex::Squeeze(TSubChain& chain) {
    std::size_t kept = 0;
    for (std::size_t i = chain.Head; i < chain.Entries.size(); ++i) { // all before are removed
        const std::int32_t slot = chain.Slots[i];
        if (slot == -1) continue;
        where_[slot] = static_cast<std::int32_t>(kept);
        chain.Entries[kept] = chain.Entries[i];
        chain.Slots[kept++] = slot;
    }
    chain.Entries.resize(kept);
    chain.Slots.resize(kept);
    chain.Head = 0;
    chain.Removed = 0;
}

void TChainIndex::Unlink(std::int32_t slot, std::int32_t key) {
    const std::int32_t i = where_[slot];
    if (i < 0) return; // dropped before
    TSubChain& chain = ChainAt(key);
    Drop(chain, static_cast<std::size_t>(i));
    if (chain.Removed * std::size_t{2} > chain.Entries.size()) Squeeze(chain);
}

// Called before the pool frees slot q (its node's Key is still there).
void TChainIndex::Freed(const std::vector<TChainNode>& nodes, std::int32_t q) {
    if (threaded_) Unlink(q, nodes[q].Key);
}

// Called before the pool moves the node of slot s into slot q, dropping q's node: s's entry
// now names q, in its place on the sub-chain.
void TChainIndex::Moved(const std::vector<TChainNode>& nodes, std::int32_t q, std::int32_t s) {
    maxPos_[q] = maxPos_[s];
    if (!threaded_) return;
    Unlink(q, nodes[q].Key);
    const std::int32_t i = where_[s];
    if (i < 0) return; // s was dropped: so is q now
    ChainAt(nodes[s].Key).Slots[static_cast<std::size_t>(i)] = q;
    where_[q] = i;
    where_[s] = -1;
}

} // namespace cps
