// TSlideDic's encoding half: the parameter setters, Encode with its lazy evaluation, give-up
// check and header patch, the stored form, and the match searches with their chain pool.
//
// One step of Encode at position S (the output bytes depend on every detail):
//
//     search S, S+1, .. S+LazyCount (the advance stops at N - 3); a later start wins only with
//     a strictly longer match (>= 3 bytes); the bytes before the chosen start become literals;
//     then the match (or one literal); then, with chains, the bucket of the next position is
//     pruned of nodes older than the window; then the give-up check.
//
// A search answers (length, distance) for the current Position P, looking at the window
// LowerBound .. P - 1, LowerBound = max(0, P + MaxMatch - DicSize), with matches limited to
// limit = min(MaxMatch, N - P):
//
//   SearchMode 0   every window position with P's first byte, oldest first, keeping a candidate
//                  at least as long as the best, ending at the first that reaches the limit.
//                  Encode asks TTreeFinder (match_search.h), which finds that answer directly;
//                  SearchAll below is the plain scan, kept for callers outside Encode.
//   SearchMode 1-3 the bucket of P's first byte (mod HashSize), oldest node first: nodes whose
//                  three-byte Key matches are extended; modes 1 and 2 then scan the window from
//                  just after the newest bucket position seen, and mode 1 inserts into the chains
//                  every position its scan made the result. P itself is inserted last.
//                  TChainIndex (match_search.h) lets the walk touch only the nodes of P's Key and
//                  find the newest bucket position without visiting the others.
//
// Chain pool (ChainNodes): slot q holds the oldest node of bucket q, later nodes sit in overflow
// slots HashSize.. linked Older/Newer in insertion order, ChainHeads[q] names the newest. The
// free overflow slots are kept on a stack whose top is FreeNode; the pool grows by 256 nodes
// only when none is free.
//
// Sizes: DataBytes is 30 bits wide, so an input of 2^30 bytes or more is refused
// (kInputTooLarge), and a coded form that would reach 2^30 bytes of token data (GiveUpRatio 0 on
// incompressible data close to that size) gives way to the stored form, which always fits.
#include "compress/lz77_tables.h"
#include "compress/lz77_token_writer.h"
#include "compress/match_search.h"
#include "cps/slide_dic.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace cps {

namespace {

constexpr std::int32_t kPoolStart = 1024;
constexpr std::int32_t kPoolGrowth = 256;
constexpr std::int32_t kGiveUpFrom = 2048; // the give-up check starts at this position
constexpr std::int64_t kHeaderBytes = kLZ77HeaderBytes;
static_assert(kMinMatch == 3, "Keys hold the three bytes every match begins with");

[[noreturn]] void RaiseInputTooLarge() {
    throw Exception(kInputTooLarge);
}

} // namespace

// ---- Parameters -----------------------------------------------------------------------------

void TSlideDic::SetDicSize(std::int32_t value) {
    if (value >= 1024 && value <= 65536 && value % 1024 == 0) DicSize_ = value;
}

void TSlideDic::SetMaxMatch(std::int32_t value) {
    if (value >= 8 && value <= 256) MaxMatch_ = value;
}

void TSlideDic::SetGiveUpRatio(std::int32_t value) {
    if (value >= 0 && value <= 100) GiveUpRatio_ = value;
}

void TSlideDic::SetLazyCount(std::int32_t value) {
    if (value >= 0 && value <= 3) LazyCount_ = value;
}

void TSlideDic::SetSearchMode(std::int32_t value) {
    if (value < 0 || value > 3) return;
    SearchMode_ = value;
    ResetHash();
}

void TSlideDic::SetHashSize(std::int32_t value) {
    if (value < 8 || value > 256) return;
    HashSize_ = value;
    ResetHash();
}

void TSlideDic::SetPosition(std::int32_t value) {
    if (value >= 0 && value <= InStream_->Size()) Position_ = value;
}

// ---- Encoding -------------------------------------------------------------------------------

std::int32_t TSlideDic::Encode() {
    const std::uint32_t started = GetTickCount();
    ElapsedTime_ = started;
    Position_ = 0;
    InData_ = nullptr;
    ResetHash();
    SearchFresh_ = false; // the searches below fill the structures
    MatchLengthCounts_.fill(0);
    PositionBitsCounts_.fill(0);

    const std::int64_t size = InStream_->Size();
    if (size > kMaxDataBytes) RaiseInputTooLarge();
    const std::int32_t n = static_cast<std::int32_t>(size);
    if (TokenObserver_ != nullptr) TokenObserver_->OnEncodeStart(n);
    std::int32_t result;
    if (n == 0) {
        result = EncodeStored();
    } else {
        try {
            result = OptimalParse_               ? EncodeOptimal(n)
                     : ChainLevel_ > 0           ? EncodeLevel(n)
                     : TokenObserver_ != nullptr ? EncodeTokens<true>(n)
                                                 : EncodeTokens<false>(n);
        } catch (const std::bad_alloc&) {
            // The token buffer, the pool or the finder's tables could not grow: the platform's
            // error, as when OutStream cannot grow.
            InData_ = nullptr;
            throw EOutOfMemory();
        }
    }
    ElapsedTime_ = GetTickCount() - started;
    return result;
}

// Encode's work on a non-empty input: the coded form, or the stored form when coding is
// abandoned. With Observed, every token also goes to the token observer; without, the loop is
// the same code as if observers did not exist.
template <bool Observed> std::int32_t TSlideDic::EncodeTokens(std::int32_t n) {
    TBitStream& out = *OutStream_;
    WriteLZ77Header(out, DicSize_, LazyCount_, MaxMatch_);

    InData_ = InStream_->Memory();
    InSize_ = n;
    const std::uint8_t* const d = InData_;
    TTokenWriter tokens(static_cast<std::size_t>(n) + n / 8 + 16);
    std::int64_t totalBits = 0;
    TTreeFinder& tree = Finder_->Tree;
    struct TChainTreeOff { // the chain searches use the tree only while this run lasts
        bool& Flag;
        ~TChainTreeOff() { Flag = false; }
    } chainTreeOff{Finder_->ChainTree};
    Finder_->ChainTree = SearchMode_ == 2 || SearchMode_ == 3;
    if (SearchMode_ == 0 || Finder_->ChainTree)
        tree.Start(d, n, DicSize_, MaxMatch_, Finder_->ChainTree);
    if (Finder_->ChainTree) Finder_->Chains.Unthread(); // the walk is the tree's now

    const auto search = [&]() -> TMatch {
        if (SearchMode_ != 0) return SearchChains();
        TMatch m;
        if (n - Position_ < 3) return m;
        if (tree.Search(Position_, m)) return m;
        return SearchAll();
    };

    bool abandoned = false;
    // Without an observer the next report lies past the input and is never reached.
    std::int64_t nextReport = Observer_ != nullptr ? 0 : std::int64_t{n} + 1;
    while (Position_ < n) {
        const std::int32_t s = Position_;
        if (s >= nextReport) {
            CheckProgress(Observer_, s, n);
            nextReport = std::int64_t{s} + kProgressStep;
        }
        TMatch best;
        std::int32_t start = s;
        for (std::int32_t t = 0; t <= LazyCount_; ++t) {
            const TMatch m = search();
            if constexpr (Observed) TokenObserver_->OnSearch(Position_, m.Length, m.Distance);
            if (m.Length >= kMinMatch && m.Length > best.Length) {
                best = m;
                start = Position_;
            }
            if (Position_ >= n - 3) break;
            ++Position_;
        }
        Position_ = start;
        for (std::int32_t i = s; i < start; ++i) tokens.PutLiteral(d[i]);
        totalBits += std::int64_t{9} * (start - s);
        if constexpr (Observed) {
            for (std::int32_t i = s; i < start; ++i)
                TokenObserver_->OnToken(TLZ77Token{i, 1, 0, 9});
        }

        if (best.Length < kMinMatch) {
            tokens.PutLiteral(d[Position_]);
            totalBits += 9;
            if constexpr (Observed) TokenObserver_->OnToken(TLZ77Token{Position_, 1, 0, 9});
            ++Position_;
        } else {
            const std::int32_t k = best.Length - kMinMatch;
            const std::int32_t b = BitCount(static_cast<std::uint32_t>(best.Distance));
            PositionBitsCounts_[b - 1] += 1;
            const int bits = tokens.PutMatch(best.Length, best.Distance, b);
            totalBits += bits;
            if constexpr (Observed)
                TokenObserver_->OnToken(TLZ77Token{Position_, best.Length, best.Distance, bits});
            Position_ += best.Length;
            MatchLengthCounts_[k] += 1;
        }

        if (SearchMode_ > 0 && Position_ < n) {
            const std::int32_t q = Finder_->BucketOf[d[Position_]];
            const std::int32_t lb = LowerBound();
            while (ChainHeads_[q] != -1 && ChainNodes_[q].Pos < lb) RemoveOldest(q);
        }

        // (bytes x 100) div P >= GiveUpRatio exactly when bytes x 100 >= GiveUpRatio x P: the
        // same test without a division in every step.
        if (GiveUpRatio_ > 0 && Position_ >= kGiveUpFrom &&
            (kHeaderBytes + totalBits / 8) * 100 >= std::int64_t{GiveUpRatio_} * Position_) {
            abandoned = true;
            break;
        }
        if (totalBits / 8 > kMaxDataBytes) { // DataBytes could not describe it
            abandoned = true;
            break;
        }
    }

    if (abandoned) return EncodeStored();

    InData_ = nullptr;
    return FinishLZ77Stream(out, tokens, totalBits);
}

template std::int32_t TSlideDic::EncodeTokens<false>(std::int32_t n);
template std::int32_t TSlideDic::EncodeTokens<true>(std::int32_t n);

std::int32_t TSlideDic::EncodeStored() {
    const std::int64_t n = InStream_->Size();
    if (n > kMaxDataBytes) RaiseInputTooLarge();
    if (TokenObserver_ != nullptr) TokenObserver_->OnStored();
    TBitStream& out = *OutStream_;
    out.Clear();
    out.SetBitPosition(0);
    Position_ = 0;
    InData_ = nullptr;
    out.WriteValue(static_cast<std::uint32_t>(n) * 4u, 32);
    if (n > 0) out.Write(InStream_->Memory(), n);
    return static_cast<std::int32_t>(n + 4);
}

// ---- Searches -------------------------------------------------------------------------------

std::int32_t TSlideDic::LowerBound() const {
    return std::max(0, Position_ + MaxMatch_ - DicSize_);
}

// The plain exhaustive scan (see the file comment); outside Encode it reads InStream. memchr
// finds the next candidate with P's first byte and ExtendMatch compares eight bytes at a time:
// the same candidates in the same order, and the same lengths, as the two byte loops.
TMatch TSlideDic::SearchAll() {
    const std::uint8_t* const d = InData_ ? InData_ : InStream_->Memory();
    const std::int32_t n = InData_ ? InSize_ : static_cast<std::int32_t>(InStream_->Size());
    const std::int32_t p = Position_;
    TMatch r;
    if (n - p < 3) return r;
    const std::int32_t limit = std::min(MaxMatch_, n - p);
    const std::uint8_t c = d[p];
    for (std::int32_t i = LowerBound(); i < p; ++i) {
        const void* hit = std::memchr(d + i, c, static_cast<std::size_t>(p - i));
        if (!hit) break;
        i = static_cast<std::int32_t>(static_cast<const std::uint8_t*>(hit) - d);
        const std::int32_t len = ExtendMatch(d + i, d + p, 1, limit);
        if (len >= r.Length) {
            r = {len, p - i};
            if (len == limit) break;
        }
    }
    return r;
}

TMatch TSlideDic::SearchChains() {
    SearchFresh_ = false;
    const std::uint8_t* const d = InData_ ? InData_ : InStream_->Memory();
    const std::int32_t n = InData_ ? InSize_ : static_cast<std::int32_t>(InStream_->Size());
    const std::int32_t p = Position_;
    TMatch r;
    if (n - p < 3 || ChainHeads_.empty()) return r;
    const std::int32_t key = d[p] + d[p + 1] * 256 + d[p + 2] * 65536;
    const std::int32_t q = Finder_->BucketOf[d[p]];
    const std::int32_t limit = std::min(MaxMatch_, n - p);
    const std::int32_t lb = LowerBound();
    TChainIndex& index = Finder_->Chains;

    // The walk: answered by the tree when the chains grow in position order, else walked,
    // restricted to the nodes of this Key (the sub-chain keeps their bucket order). While
    // Encode runs, a later search lies at most LazyCount positions before this one, so a node
    // below that search's window is dropped from the sub-chain as the walk passes it.
    if (!Finder_->ChainTree || !Finder_->Tree.SearchInserted(p, r)) {
        r = {};
        if (index.Threaded()) {
            TChainIndex::TSubChain& chain = index.SubChainOf(key);
            const std::int32_t dead = InData_ ? p - LazyCount_ + MaxMatch_ - DicSize_ : 0;
            // While Encode runs, the entries' tags hold the 8 bytes after the Key: a length
            // below 11 needs no look at the input.
            const bool tagged = InData_ != nullptr;
            const std::uint64_t tag = tagged ? TChainIndex::TagAt(d, n, p) : 0;
            const std::size_t count = chain.Entries.size();
            const std::int32_t tagLimit = std::min(limit, 11);
            std::int32_t bestLen = 0, bestPos = p;
            std::size_t from = chain.Head;
            bool fullSeen = false; // an entry of 11 bytes or more was met
            if (tagged && limit > 11 && Finder_->FullTagScore > 224) {
                // An entry whose whole tag is equal matches 11 bytes or more, any other at most
                // 10, short of the limit: when there are such entries, the walk's answer is
                // theirs, found by the same rule over them alone. So first a plain filter over
                // the sub-chain that stops only at those. (It drops every node no later search
                // can see as it passes; which of them are dropped never changes an answer.)
                for (std::size_t i = from; i < count; ++i) {
                    const TChainIndex::TEntry& e = chain.Entries[i];
                    if (e.Pos < dead) {
                        index.Drop(chain, i);
                        continue;
                    }
                    if (!((e.Tag == tag) & (e.Key == key) & (e.Pos >= lb) & (e.Pos < p))) continue;
                    fullSeen = true;
                    const std::int32_t len = ExtendMatch(d + e.Pos, d + p, 11, limit);
                    if (len >= bestLen) {
                        bestLen = len;
                        bestPos = e.Pos;
                        if (len == limit) break;
                    }
                }
                if (fullSeen) from = count; // answered
            }
            for (std::size_t i = from; i < count; ++i) {
                const TChainIndex::TEntry& e = chain.Entries[i];
                if (e.Pos < dead) index.Drop(chain, i);
                if (e.Key != key || e.Pos < lb || e.Pos >= p) continue;
                std::int32_t len;
                const std::uint64_t diff = e.Tag ^ tag;
                if (tagged && diff != 0) { // the lowest differing byte ends the match
                    len = 3 + static_cast<std::int32_t>(__builtin_ctzll(diff) >> 3);
                    len = len < limit ? len : limit;
                } else {
                    len = ExtendMatch(d + e.Pos, d + p, tagged ? tagLimit : 3, limit);
                    fullSeen = tagged;
                }
                // No branch: which entry wins next is all but random.
                const bool take = len >= bestLen;
                bestLen = take ? len : bestLen;
                bestPos = take ? e.Pos : bestPos;
                if (len == limit) break;
            }
            if (bestLen > 0) r = {bestLen, p - bestPos};
            // Filtering first pays when most walks meet an entry of the whole tag: the filter
            // reads the entries at about half the cost of the walk, which must follow it when
            // there is none.
            std::int32_t& score = Finder_->FullTagScore;
            score = score - score / 16 + (fullSeen ? 16 : 0);
        } else { // the plain walk of the whole bucket
            for (std::int32_t x = ChainHeads_[q] == -1 ? -1 : q; x != -1;) {
                const TChainNode& node = ChainNodes_[x];
                x = node.Newer;
                if (node.Key != key || node.Pos < lb || node.Pos >= p) continue;
                const std::int32_t len = ExtendMatch(d + node.Pos, d + p, 3, limit);
                if (len >= r.Length) {
                    r = {len, p - node.Pos};
                    if (len == limit) break;
                }
            }
        }
    }
    const bool reachedLimit = r.Length == limit; // the walk ended there
    if (SearchMode_ == 3 || reachedLimit) {
        InsertNode(p);
        return r;
    }

    // lo: the newest window position among all nodes of the bucket, newest node first, until
    // no older node can hold a greater Pos.
    std::int32_t lo = lb;
    for (std::int32_t x = ChainHeads_[q]; x != -1; x = ChainNodes_[x].Older) {
        if (index.MaxPos(x) <= lo) break;
        const std::int32_t pos = ChainNodes_[x].Pos;
        if (pos > lo && pos < p) lo = pos; // pos > lo >= lb: inside the window
    }
    if (lb < lo) ++lo;

    // The linear scan, as in SearchAll (the same loop), from lo; mode 1 feeds its results into
    // the chains.
    const std::uint8_t c = d[p];
    for (std::int32_t i = lo; i < p; ++i) {
        const void* hit = std::memchr(d + i, c, static_cast<std::size_t>(p - i));
        if (!hit) break;
        i = static_cast<std::int32_t>(static_cast<const std::uint8_t*>(hit) - d);
        const std::int32_t len = ExtendMatch(d + i, d + p, 1, limit);
        if (len >= r.Length) {
            r = {len, p - i};
            if (len == limit) break;
            if (SearchMode_ == 1) InsertNode(i);
        }
    }
    InsertNode(p);
    return r;
}

// ---- The chain pool -------------------------------------------------------------------------

std::int32_t TSlideDic::InsertNode(std::int32_t p) {
    SearchFresh_ = false;
    const std::uint8_t* const d = InData_ ? InData_ : InStream_->Memory();
    const std::int32_t n = InData_ ? InSize_ : static_cast<std::int32_t>(InStream_->Size());
    if (p < 0 || p > n - 3 || ChainHeads_.empty()) return -1;
    const std::int32_t q = Finder_->BucketOf[d[p]];
    const std::int32_t newest = ChainHeads_[q];
    std::int32_t slot = q;
    if (newest != -1) {
        if (ChainNodes_[newest].Pos == p) return -1;
        slot = TakeFreeNode();
        FreeSlots_.pop_back();
        FreeNode_ = FreeSlots_.empty() ? -1 : FreeSlots_.back();
    }
    TChainNode& node = ChainNodes_[slot];
    node.Pos = p;
    node.Key = d[p] + d[p + 1] * 256 + d[p + 2] * 65536;
    node.Older = newest;
    node.Newer = -1;
    if (newest != -1) ChainNodes_[newest].Newer = slot;
    ChainHeads_[q] = slot;
    Finder_->Chains.Inserted(ChainNodes_, slot, InData_ ? TChainIndex::TagAt(d, n, p) : 0);
    return slot;
}

void TSlideDic::RemoveOldest(std::int32_t q) {
    SearchFresh_ = false;
    if (q < 0 || q >= static_cast<std::int32_t>(ChainHeads_.size()) || ChainHeads_[q] == -1) return;
    std::vector<TChainNode>& nodes = ChainNodes_;
    if (nodes[q].Newer == -1) {
        Finder_->Chains.Freed(nodes, q);
        nodes[q].Key = -1;
        ChainHeads_[q] = -1;
        return;
    }
    const std::int32_t s = nodes[q].Newer;
    Finder_->Chains.Moved(nodes, q, s);
    nodes[q].Pos = nodes[s].Pos;
    nodes[q].Key = nodes[s].Key;
    nodes[q].Newer = nodes[s].Newer;
    nodes[q].Older = -1;
    if (nodes[q].Newer != -1) nodes[nodes[q].Newer].Older = q;
    nodes[s] = TChainNode{};
    if (nodes[q].Newer == -1) ChainHeads_[q] = q;
    FreeSlots_.push_back(s); // s is an overflow slot: only bucket q's oldest node sits in q
    FreeNode_ = s;
}

std::int32_t TSlideDic::TakeFreeNode() {
    SearchFresh_ = false;
    if (ChainHeads_.empty()) return -1; // SearchMode 0 keeps no pool
    if (FreeSlots_.empty()) {
        const std::int32_t old = static_cast<std::int32_t>(ChainNodes_.size());
        ChainNodes_.resize(ChainNodes_.size() + kPoolGrowth);
        Finder_->Chains.Grow(old + kPoolGrowth);
        for (std::int32_t i = old + kPoolGrowth - 1; i >= old; --i) FreeSlots_.push_back(i);
        FreeNode_ = old;
    }
    return FreeSlots_.back();
}

void TSlideDic::ResetHash() {
    // Nothing touched the structures since they were last reset for these settings (a coder
    // that only decodes, cleared before every block): they are as fresh as a reset makes them.
    const std::int32_t settings = SearchMode_ * 1024 + HashSize_;
    if (SearchFresh_ && FreshSettings_ == settings) return;
    SearchFresh_ = true;
    FreshSettings_ = settings;
    if (!Finder_) Finder_ = std::make_unique<TMatchFinder>();
    for (int b = 0; b < 256; ++b) Finder_->BucketOf[b] = static_cast<std::uint8_t>(b % HashSize_);
    FreeSlots_.clear();
    if (SearchMode_ == 0) {
        ChainNodes_.clear();
        ChainHeads_.clear();
        FreeNode_ = -1;
        Finder_->Chains.Reset(0);
        return;
    }
    ChainNodes_.assign(kPoolStart, TChainNode{});
    ChainHeads_.assign(HashSize_, -1);
    for (std::int32_t i = kPoolStart - 1; i >= HashSize_; --i) FreeSlots_.push_back(i);
    FreeNode_ = HashSize_;
    Finder_->Chains.Reset(kPoolStart);
}

} // namespace cps
