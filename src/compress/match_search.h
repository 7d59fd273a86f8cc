// The fast, exact match finders of the LZ77 encoder. They never change a byte of the output:
// each one answers exactly what the literal search of slide_dic_encode.cpp would answer, only
// by looking at far fewer candidates. tests/lz77_differential_test.cpp holds them to that.
//
// TTreeFinder: the exhaustive window scan (SearchMode 0).
//
//   The literal scan visits every window position j (LowerBound <= j < P) whose first byte
//   equals the current one, oldest first, with len(j) = min(limit, common prefix of j and P),
//   keeps a candidate when len(j) >= the best so far and stops at the first one reaching the
//   limit. Its answer is therefore
//     - the OLDEST j whose len reaches the limit, when there is one;
//     - otherwise the NEWEST j of greatest len.
//   Up to a window of candidates per position (x MaxMatch comparisons each) is why the scan is
//   slow; here the two cases are found directly. Only answers of 3 bytes or more matter to
//   Encode (a shorter one is never used, and the scan inserts nothing anywhere), so the finder
//   answers (0, 0) whenever the scan's answer is shorter than 3:
//
//   * Binary search trees of the window positions, one per hash of their first three bytes, so
//     that every position sharing P's first three bytes is in P's tree (with perhaps a few hash
//     neighbours). A tree is keyed by the next MaxMatch bytes of its positions (fewer at the end
//     of the input, a shorter key ordered before its extensions) and heap-ordered by recency,
//     the newest position at the root: a treap whose priorities are the positions, as in the
//     well-known "bt" finders. Inserting P walks down from the root, splitting the tree around
//     P's key, and P becomes the new root. The keys sharing at least l >= 3 bytes with P's form
//     one run of the key order around P, and the newest key of such a run is the common
//     ancestor of the run, so it lies on P's path: the first node of greatest common prefix
//     met on the path is the newest j of greatest len. The path stops at the first node older
//     than LowerBound (every node below it is older still).
//     Common prefixes are not compared from 0: min(lenL, lenR), the prefixes shared with the
//     nearest smaller and greater keys seen so far, is shared by every key between them.
//   * Equal keys (a prefix of MaxMatch bytes reached): the newer position replaces the older in
//     the tree, the older one is dominated for every later search, and a forward link joins
//     them in a class of equal keys. The class keeps its oldest member inside the window
//     (`front`, moved forward as LowerBound rises, amortised O(1)): that is the oldest j
//     reaching the limit.
//   * Wide trees. On inputs where most three-byte prefixes recur (text, markup, tables) the
//     trees are split further by the fourth byte: one tree per hash of the first four bytes.
//     Every j sharing four bytes or more with P is still in P's tree, so an answer of 4 or
//     more is found as above; when there is none, the answer is the newest j sharing exactly
//     three bytes, which a hash chain of three-byte prefixes gives (each link carries the
//     prefix, so the walk skips hash neighbours without reading the input). Positions inside
//     matches are never searched, so that chain walk waits until a search asks for it. About
//     30% fewer tree nodes per position on text; on data with few repeats the trees are a node
//     or two anyway and the chain would only add work, so a sample of the input decides.
//     The last search (three bytes left) needs no tree: see the next point.
//   * The last MaxMatch - 1 positions of the input, where limit = N - P is below MaxMatch: a
//     j reaching that limit holds the rest of the input, which the Z-function of the reversed
//     tail of the input tells directly (z[k] >= N - P means: distance k repeats the rest).
//     One O(window) scan per such search, at most MaxMatch - 1 of them per input.
//
//   Every position is inserted once, in increasing order, also those inside matches; searches
//   repeated by lazy evaluation are answered from the last few results. The tree lives in a
//   ring of DicSize entries, the class links in one of 2 x DicSize (they reach two windows).
//   Degenerate inputs stay cheap: runs and periodic data meet an equal key within one or two
//   nodes, few distinct bytes make shallow trees (about 17 nodes a position for random bits).
//   What it loses against a hash chain: every position inside a match costs a full tree walk,
//   and a path is long when keys drift steadily with age, as in runs whose lengths keep
//   growing (then about one node per such run in the window: ~100 measured, never a window's
//   worth of comparisons).
//
//   The same tree also answers the chain walk of SearchMode 2 and 3 when the chains receive
//   positions in increasing order (see TMatchFinder::ChainTree), fed with those positions only.
//
// TChainIndex: an index beside the chain pool of SearchMode 1 to 3 (TSlideDic's ChainNodes).
//
//   The chain walk visits every node of a bucket, oldest to newest, but only the nodes whose
//   Key equals the current three bytes can become the result; the others only raise `lo`,
//   the newest window position seen, where the linear scan of modes 1 and 2 begins. So:
//   * every pool slot also has an entry in the sub-chain of its Key's hash, an array in
//     insertion order; restricted to one Key, that is the bucket's order, so walking the
//     sub-chain and skipping other keys visits the equal-key nodes in the walk's order. An
//     entry holds the node's Pos and Key and, while Encode runs, the 8 input bytes after the
//     Key, so the walk reads one array front to back and the input only for the rare node
//     that matches 11 bytes or more. Removed entries are marked and squeezed out (in order,
//     amortised O(1) a removal) once they are a quarter of the array a walk reads;
//   * every slot records the greatest Pos of itself and all older nodes of its bucket, so `lo`
//     is found walking from the newest node back and stopping as soon as no older node can
//     beat what was seen (an over-estimate left by a removed node only walks further).
//   The index follows the pool through InsertNode, RemoveOldest (which moves a node from slot
//   s into slot q) and growth; the pool itself stays exactly as the format's encoder keeps it.
//   * The pool is pruned one bucket a step, from its oldest node, so a bucket keeps nodes that
//     left the window behind an older node that has not (mode 1 inserts old positions as new
//     nodes), and buckets of bytes where no step begins are hardly pruned at all: their
//     sub-chains would grow with the input, and the walks with them. A walk therefore drops
//     from the sub-chains (not from the pool) every node no later search can see, so the
//     sub-chains stay bounded by the window.
#pragma once

#include "cps/slide_dic.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

namespace cps {

// The number of equal bytes of a and b from `len` on, up to `limit` (both readable that far).
// Equals: while (len < limit && a[len] == b[len]) ++len; return len.
inline std::int32_t ExtendMatch(const std::uint8_t* a, const std::uint8_t* b, std::int32_t len,
                                std::int32_t limit) {
    while (len + 8 <= limit) {
        std::uint64_t x, y;
        std::memcpy(&x, a + len, 8);
        std::memcpy(&y, b + len, 8);
        if (x != y) return len + (__builtin_ctzll(x ^ y) >> 3); // little-endian: lowest byte first
        len += 8;
    }
    while (len < limit && a[len] == b[len]) ++len;
    return len;
}

class TTreeFinder {
public:
    // Prepares an empty tree for an input of n bytes; nothing is inserted yet. `subset`: the
    // tree will be fed through SearchInserted, with some positions only.
    void Start(const std::uint8_t* data, std::int32_t n, std::int32_t dicSize,
               std::int32_t maxMatch, bool subset = false);
    // The exhaustive scan's answer at p (p <= n - 3) when it is 3 bytes or longer, else (0, 0).
    // Positions are inserted up to p; p may
    // also be one of the last few positions already answered. False when p lies further back
    // (the caller then scans literally).
    bool Search(std::int32_t p, TMatch& result);
    // The same answer over only the positions given to this call (see TMatchFinder::
    // ChainTree): a position beyond the last one given is inserted and answered over those
    // before it; one of the last few given is answered again. False when p lies further back
    // (the caller then walks).
    bool SearchInserted(std::int32_t p, TMatch& result);

private:
    TMatch Insert(std::int32_t p);
    static constexpr std::int32_t kAskTriple = -2; // Insert's distance: see NewestTriple
    TMatch NewestTriple(std::int32_t p) const;
    std::int32_t OldestRestMatch(std::int32_t p, std::int32_t lb);

    static constexpr std::int32_t kRecent = 8; // > the largest LazyCount + 1
    const std::uint8_t* d_ = nullptr;
    std::int32_t n_ = 0;
    std::int32_t dicSize_ = 0;
    std::int32_t maxMatch_ = 0;
    std::int32_t mask_ = 0;     // ring of the class links (two windows)
    std::int32_t treeMask_ = 0; // ring of the tree (one window)
    std::int32_t next_ = 0;     // positions below next_ are in the tree
    // Up to 2^16 trees; fewer for short inputs (a block of the combined coder), whose encoding
    // would otherwise be dominated by clearing the roots.
    static constexpr int kMaxRootBits = 16;
    static constexpr int kMinRootBits = 10;
    static std::uint32_t Triple(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16; }
    // A tree holds the positions of one hash of their first treeBytes_ bytes: 3, or 4 when
    // wide_, and then the newest position sharing only three bytes comes from the links3_.
    static bool ManyRepeats(const std::uint8_t* data, std::int32_t n);

public:
    // Tests only: 3 or 4 forces the tree width for every later Start, 0 (the default) lets the
    // data decide. Both widths give the same answers; this lets the tests prove it on any input.
    static int ForcedTreeBytes;

private:
    bool wide_ = false;
    std::int32_t treeBytes_ = 3;
    std::uint32_t RootOf(const std::uint8_t* p) const { // reads treeBytes_ bytes
        std::uint32_t key = Triple(p);
        if (wide_) std::memcpy(&key, p, 4);
        return (key * 2654435761u) >> rootShift_;
    }
    std::uint32_t HashOf3(const std::uint8_t* p) const {
        return (Triple(p) * 2654435761u) >> rootShift_;
    }
    int rootShift_ = 32 - kMaxRootBits;
    std::vector<std::int32_t> children_; // per ring slot: smaller key, greater key
    std::vector<std::int32_t> roots_;    // per hash of the first treeBytes_ bytes: the newest
    struct TLink3 {                      // a position and its first three bytes
        std::int32_t Pos = -1;
        std::uint32_t Key = 0;
    };
    std::vector<TLink3> heads3_;        // per hash of the first three bytes: the newest
    std::vector<TLink3> links3_;        // per ring slot: the next older of its 3-byte hash
    std::vector<std::int32_t> forward_; // the next newer position of an equal key
    std::vector<std::int32_t> front_;   // oldest window member of the position's class
    std::array<TMatch, kRecent> recent_{};
    std::int32_t last_ = -1;        // SearchInserted's last position (its answers are in recent_)
    std::vector<std::int32_t> tag_; // per class ring slot: the position inserted there
    bool subset_ = false;
    std::vector<std::int32_t> z_; // Z-function of the reversed tail, built on first use
};

class TChainIndex {
public:
    // One node on a sub-chain. Tag: the bytes Pos + 3 .. Pos + 10 (0 past the input), when
    // the node was inserted by Encode. A removed entry has Key -1 and Pos kMaxPos, which every
    // walk passes over (no Key equals it, no window reaches it); its slot is -1.
    struct TEntry {
        std::int32_t Pos;
        std::int32_t Key;
        std::uint64_t Tag;
    };
    static constexpr std::int32_t kMaxPos = INT32_MAX;
    struct TSubChain {
        std::vector<TEntry> Entries;
        std::vector<std::int32_t> Slots; // beside Entries: the pool slot of each
        std::size_t Head = 0;            // entries before it are all removed
        std::int32_t Removed = 0;
    };

    void Reset(std::int32_t poolSize);
    void Grow(std::int32_t poolSize);
    // `tag`: TagAt of the node's position while Encode runs, else unused.
    void Inserted(const std::vector<TChainNode>& nodes, std::int32_t slot, std::uint64_t tag);
    void Freed(const std::vector<TChainNode>& nodes, std::int32_t q);
    void Moved(const std::vector<TChainNode>& nodes, std::int32_t q, std::int32_t s);

    // While Encode lets the tree answer the walk, the sub-chains are not kept (the greatest
    // positions are); the next Reset threads them again. Until then the walk visits the bucket.
    void Unthread();
    bool Threaded() const { return threaded_; }

    // The sub-chain of `key` (removed entries are at most a quarter of it); its entries
    // stay where they are until the next insertion or removal outside a walk.
    TSubChain& SubChainOf(std::int32_t key) {
        TSubChain& chain = ChainAt(key);
        if (chain.Removed * std::size_t{4} > chain.Entries.size()) Squeeze(chain);
        return chain;
    }
    // Takes entry i of `chain` off for good, during a walk: no later walk can use its node.
    void Drop(TSubChain& chain, std::size_t i) {
        where_[chain.Slots[i]] = -1;
        chain.Slots[i] = -1;
        chain.Entries[i] = {kMaxPos, -1, 0};
        ++chain.Removed;
        while (chain.Head < chain.Slots.size() && chain.Slots[chain.Head] == -1) ++chain.Head;
    }
    std::int32_t MaxPos(std::int32_t slot) const { return maxPos_[slot]; }

    // The 8 bytes after the Key of position pos of the n bytes at d, 0 past the end.
    static std::uint64_t TagAt(const std::uint8_t* d, std::int32_t n, std::int32_t pos) {
        std::uint64_t tag = 0;
        if (pos + 11 <= n) {
            std::memcpy(&tag, d + pos + 3, 8);
        } else {
            for (std::int32_t i = pos + 3; i < n; ++i)
                tag |= std::uint64_t{d[i]} << (8 * (i - pos - 3));
        }
        return tag;
    }

private:
    static constexpr int kHashBits = 13;
    static std::uint32_t Hash(std::int32_t key) {
        return (static_cast<std::uint32_t>(key) * 2654435761u) >> (32 - kHashBits);
    }
    // The sub-chain of a key's hash. The table is made on first use, not by Reset: a coder that
    // never walks its chains (the tool's threads set to another search or a level right after
    // construction) then never touches its half megabyte.
    TSubChain& ChainAt(std::int32_t key) {
        if (chains_.empty()) chains_.resize(std::size_t{1} << kHashBits);
        return chains_[Hash(key)];
    }
    void Unlink(std::int32_t slot, std::int32_t key);
    void Squeeze(TSubChain& chain);

    std::vector<TSubChain> chains_;    // per key hash
    std::vector<std::int32_t> where_;  // per slot: its entry's index, -1 when not on a sub-chain
    std::vector<std::int32_t> maxPos_; // per slot: greatest Pos of it and its older nodes
    bool threaded_ = true;
};

class TMatchFinder {
public:
    TTreeFinder Tree;
    TChainIndex Chains;
    // How often a chain walk meets an entry whose 8 tag bytes equal the searched position's:
    // 256 x a moving average over the last 16 or so walks (it chooses how to walk, never what
    // the walk answers).
    std::int32_t FullTagScore = 0;
    // Set while Encode runs SearchMode 2 or 3: the chains then receive exactly the searched
    // positions. The walk visits a bucket in insertion order, and its answer is the first node
    // reaching the limit, else the last of greatest length, among the window's nodes of P's Key.
    // Each position enters at its first search, in increasing order. With LazyCount 2 or 3 a
    // step that ends early searches again positions it searched before, and the pool takes a
    // second copy of such a position x unless x is its bucket's newest; but the same step then
    // searches again every position after x searched so far, and each of those of x's bucket
    // gets a copy too (x's copy is newer). So in every bucket first copies, and last copies,
    // come in position order: the first node reaching the limit is the oldest position reaching
    // it, and the last node of greatest length the newest position of that length, which is
    // the tree's answer over the positions given. Pruning removes only nodes below the window,
    // which the tree's walk stops at anyway.
    bool ChainTree = false;
    // The bucket of each first byte, byte mod HashSize (at most 256 buckets): a lookup in place
    // of a division at every insertion, search and pruning step. Filled by ResetHash, which
    // every change of HashSize calls.
    std::array<std::uint8_t, 256> BucketOf{};
};

} // namespace cps
