// Literal transcription of the LZ77 encoder (see lz77_search_reference.h).
#include "lz77_search_reference.h" // same folder: the benchmark compiles this file too

#include "compress/lz77_tables.h"

namespace cps::reference {

namespace {

// Encodes bytes as an LZ77 stream and reports the statistics and hash buckets left at the end.
// Encoder::Run moves P through the data: at each step it searches for a match, tries a few later
// positions for a longer one, writes literals and the match through BitWriter, then prunes one
// bucket. SearchAll scans the window directly, while SearchChains first walks a bucket of these
// nodes and adds P to it. A bucket's oldest node sits in the slot with the bucket's own number,
// and Heads holds its newest, so insertion and removal must keep both true.
struct Node {
    std::int32_t Pos = 0;
    // -1 marks the slot as free; real keys are built from three bytes and are not negative.
    std::int32_t Key = -1;
    // Both links follow the order of insertion, which may differ from the order of positions.
    std::int32_t Older = -1;
    std::int32_t Newer = -1;
};

struct Match {
    std::int32_t Length = 0;
    std::int32_t Distance = 0;
};

// Appends bit fields least significant bit first; bit i of byte k is stream bit 8k + i.
class BitWriter {
public:
    std::vector<std::uint8_t> Bytes;
    std::int64_t BitPos = 0;

    // Each bit is set or cleared explicitly, so moving BitPos back and writing again replaces old
    // bits and leaves their neighbours alone.
    void Write(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            const std::int64_t byte = BitPos / 8;
            if (byte >= static_cast<std::int64_t>(Bytes.size())) Bytes.push_back(0);
            const int bit = static_cast<int>(BitPos % 8);
            if ((value >> i) & 1u)
                Bytes[byte] = static_cast<std::uint8_t>(Bytes[byte] | (1u << bit));
            else
                Bytes[byte] = static_cast<std::uint8_t>(Bytes[byte] & ~(1u << bit));
            ++BitPos;
        }
    }
};

// Zero counts as one bit; 300 gives 9.
int BitCountOf(std::uint32_t v) {
    int n = 0;
    do {
        ++n;
        v >>= 1;
    } while (v != 0);
    return n;
}

class Encoder {
public:
    Encoder(const std::vector<std::uint8_t>& data, const TLZ77EncodeParams& prm)
        : d(data), N(static_cast<std::int32_t>(data.size())), p(prm) {}

    TLZ77EncodeResult Run() {
        TLZ77EncodeResult r;
        // A clean start.
        P = 0;
        ResetHash();
        // The empty input: the stored form.
        if (N == 0) {
            r.Bytes = Stored();
            return Finish(r);
        }
        // The header; its size fields are patched at the end.
        BitWriter out;
        out.Write(0, 32);
        out.Write(0, 3);
        out.Write(static_cast<std::uint32_t>(p.DicSize / 1024), 11);
        out.Write(static_cast<std::uint32_t>(p.LazyCount), 2);
        out.Write(static_cast<std::uint32_t>(p.MaxMatch - 8), 8);
        std::int64_t totalBits = 0;
        // One step per token group.
        while (P < N) {
            const std::int32_t S = P;
            Match best;
            std::int32_t start = S;
            // A later start wins only with a strictly longer match. With LazyCount 1, length 3 at
            // S and 5 at S + 1 give one literal and then the match of 5.
            for (int t = 0; t < p.LazyCount + 1; ++t) {
                const Match m = p.SearchMode == 0 ? SearchAll() : SearchChains();
                if (m.Length >= 3 && m.Length > best.Length) {
                    best = m;
                    start = P;
                }
                // The next position would have fewer than three bytes left, too few for a match.
                if (P >= N - 3) break;
                P = P + 1;
            }
            // The trials moved P ahead; it returns to the chosen start, or to S when no match was
            // found.
            P = start;
            for (std::int32_t i = S; i < start; ++i) {
                out.Write(std::uint32_t{d[i]} * 2, 9);
                totalBits += 9;
            }
            if (best.Length < 3) {
                out.Write(std::uint32_t{d[P]} * 2, 9);
                totalBits += 9;
                P = P + 1;
            } else {
                const int L = best.Length;
                const int D = best.Distance;
                const int b = BitCountOf(static_cast<std::uint32_t>(D));
                const int k = L - 3;
                r.PositionBitsCounts[b - 1] += 1;
                // The flag, length code and distance class go out as one value, lowest bits first.
                // Length 5 and distance 300 use mlPat[2] and diPat[8], followed by the distance in
                // 9 bits.
                const std::uint32_t code = 1u + std::uint32_t{mlPat[k]} * 2u +
                                           (std::uint32_t{diPat[b - 1]} << (mlLen[k] + 1));
                out.Write(code, 1 + mlLen[k] + diLen[b - 1]);
                out.Write(static_cast<std::uint32_t>(D), b);
                totalBits += 1 + mlLen[k] + diLen[b - 1] + b;
                P = P + L;
                r.MatchLengthCounts[k] += 1;
            }
            // Pruning of the next position's bucket.
            if (p.SearchMode > 0 && P < N) {
                const std::int32_t q = d[P] % p.HashSize;
                while (Heads[q] != -1 && Nodes[q].Pos < LowerBound()) RemoveOldest(q);
            }
            // The give-up check.
            if (p.GiveUpRatio > 0 && P >= 2048) {
                const std::int64_t outPos = 7 + totalBits / 8;
                if ((outPos * 100) / P >= p.GiveUpRatio) {
                    r.Bytes = Stored();
                    return Finish(r);
                }
            }
        }
        // The header patch.
        out.BitPos = 0;
        // Low bits 2 mark the coded form: 85 bits give 10 * 4 + 2 = 42, then 5 in the next field.
        out.Write(static_cast<std::uint32_t>((totalBits / 8) * 4 + 2), 32);
        out.Write(static_cast<std::uint32_t>(totalBits % 8), 3);
        r.Bytes = out.Bytes;
        return Finish(r);
    }

    std::int32_t LowerBound() const {
        // Keeps distances within DicSize - MaxMatch. With 4096 and 18, P = 5000 gives 922, a
        // distance of at most 4078.
        const std::int32_t v = P + p.MaxMatch - p.DicSize;
        return v > 0 ? v : 0;
    }

    // Scans from the far end of the window and reads only the data, P and the parameters, so it
    // works without the hash. It may return a length of 1 or 2, which Run ignores.
    Match SearchAll() {
        Match r;
        if (N - P < 3) return r;
        const std::int32_t limit = N - P < p.MaxMatch ? N - P : p.MaxMatch;
        std::int32_t i = LowerBound();
        while (i < P) {
            while (i < P && d[i] != d[P]) ++i;
            if (i == P) break;
            const std::int32_t j = i;
            std::int32_t len = 1;
            while (len < limit && d[j + len] == d[P + len]) ++len;
            // Equal lengths go to the nearer match, except that the first one to reach limit ends
            // the scan.
            if (len >= r.Length) {
                r = {len, P - j};
                if (len == limit) break;
            }
            i = j + 1;
        }
        return r;
    }

    std::int32_t P = 0;

private:
    Match SearchChains() {
        Match r;
        if (N - P < 3) return r;
        const std::int32_t key = KeyAt(P);
        const std::int32_t q = d[P] % p.HashSize;
        const std::int32_t limit = N - P < p.MaxMatch ? N - P : p.MaxMatch;
        std::int32_t lo = LowerBound();
        bool walkHitLimit = false;
        // Walks from the oldest node to the newest, so ties again go to the later one.
        for (std::int32_t idx = q; idx != -1 && Nodes[idx].Key != -1; idx = Nodes[idx].Newer) {
            const Node& node = Nodes[idx];
            // Pruning stops at the first node still in the window, so expired ones can remain
            // behind it; lazy trials can also have added positions at or after P.
            if (node.Pos < LowerBound() || node.Pos >= P) continue;
            if (node.Key == key) {
                // Equal keys mean that the first three bytes already agree.
                std::int32_t len = 3;
                while (len < limit && d[node.Pos + len] == d[P + len]) ++len;
                if (len >= r.Length) {
                    r = {len, P - node.Pos};
                    if (len == limit) {
                        walkHitLimit = true;
                        break;
                    }
                }
            }
            // Any node of the bucket raises lo, even one with another key, so the scan below
            // covers just the stretch after the highest position seen.
            if (node.Pos > lo) lo = node.Pos;
        }
        (void)walkHitLimit; // the limit case is caught again just below
        // Mode 3 relies on the bucket alone and skips the linear scan.
        if (p.SearchMode == 3) {
            InsertNode(P);
            return r;
        }
        if (LowerBound() < lo) lo = lo + 1;
        if (r.Length == limit) {
            InsertNode(P);
            return r;
        }
        std::int32_t i = lo;
        while (i < P) {
            while (i < P && d[i] != d[P]) ++i;
            if (i == P) break;
            const std::int32_t j = i;
            std::int32_t len = 1;
            while (len < limit && d[j + len] == d[P + len]) ++len;
            if (len >= r.Length) {
                r = {len, P - j};
                if (len == limit) break;
                // Mode 1 also records positions met by the scan when they match at least as well
                // as the best so far.
                if (p.SearchMode == 1) InsertNode(j);
            }
            i = j + 1;
        }
        InsertNode(P);
        return r;
    }

    std::int32_t KeyAt(std::int32_t pos) const {
        return d[pos] + d[pos + 1] * 256 + d[pos + 2] * 65536;
    }

    std::int32_t InsertNode(std::int32_t pos) {
        // KeyAt reads three bytes, so the last two positions can't be inserted.
        if (pos < 0 || pos > N - 3) return -1;
        const std::int32_t q = d[pos] % p.HashSize;
        const std::int32_t newest = Heads[q];
        std::int32_t slot;
        if (newest == -1) {
            // The first node of an empty bucket takes slot q, where pruning and walking expect the
            // oldest.
            slot = q;
        } else {
            // Lazy trials can search a position twice; a repeat of the newest entry is not added.
            if (Nodes[newest].Pos == pos) return -1;
            slot = TakeFreeNode();
            // The hint has been used up, so a free neighbour becomes the next one, the lower
            // first. Slots below HashSize belong to the buckets and are skipped.
            if (slot == FreeNode) {
                const std::int32_t size = static_cast<std::int32_t>(Nodes.size());
                if (slot - 1 >= p.HashSize && Nodes[slot - 1].Key == -1)
                    FreeNode = slot - 1;
                else if (slot + 1 < size && Nodes[slot + 1].Key == -1)
                    FreeNode = slot + 1;
                else
                    FreeNode = -1;
            }
        }
        // Taken only after TakeFreeNode, which may resize Nodes and invalidate references.
        Node& n = Nodes[slot];
        n.Pos = pos;
        n.Key = KeyAt(pos);
        n.Older = newest;
        n.Newer = -1;
        if (newest != -1) Nodes[newest].Newer = slot;
        Heads[q] = slot;
        return slot;
    }

    void RemoveOldest(std::int32_t q) {
        if (Nodes[q].Newer == -1) {
            Nodes[q].Key = -1;
            Heads[q] = -1;
            return;
        }
        // The second oldest is copied into slot q and its own slot is freed, which keeps the
        // oldest in place.
        const std::int32_t s = Nodes[q].Newer;
        Nodes[q].Pos = Nodes[s].Pos;
        Nodes[q].Key = Nodes[s].Key;
        Nodes[q].Newer = Nodes[s].Newer;
        Nodes[q].Older = -1;
        if (Nodes[q].Newer != -1) Nodes[Nodes[q].Newer].Older = q;
        Nodes[s].Key = -1;
        Nodes[s].Newer = -1;
        Nodes[s].Older = -1;
        // If the moved node was also the newest, Heads still names its old slot and must be turned
        // to q.
        if (Nodes[q].Newer == -1) Heads[q] = q;
        if (FreeNode == -1 && s > p.HashSize) FreeNode = s;
    }

    // Uses the hint, else looks inward from both ends of the pool, else grows it by 256. A full
    // pool of 1024 returns slot 1024. The caller must set Key before the slot counts as taken.
    std::int32_t TakeFreeNode() {
        if (FreeNode != -1) return FreeNode;
        std::int32_t lo = p.HashSize;
        std::int32_t hi = static_cast<std::int32_t>(Nodes.size()) - 1;
        while (lo <= hi) {
            if (Nodes[lo].Key == -1) return lo;
            if (Nodes[hi].Key == -1) return hi;
            ++lo;
            --hi;
        }
        const std::int32_t old = static_cast<std::int32_t>(Nodes.size());
        Nodes.resize(Nodes.size() + 256);
        return old;
    }

    void ResetHash() {
        // Mode 0 keeps no hash, so its result has no buckets and a pool size of 0.
        if (p.SearchMode == 0) {
            Nodes.clear();
            Heads.clear();
            FreeNode = -1;
            return;
        }
        Nodes.assign(1024, Node{});
        Heads.assign(p.HashSize, -1);
        // The first slot past the buckets' own; HashSize must be below 1024 for it to lie in the
        // pool.
        FreeNode = p.HashSize;
    }

    std::vector<std::uint8_t> Stored() const {
        BitWriter w;
        w.Write(static_cast<std::uint32_t>(N) * 4u, 32);
        std::vector<std::uint8_t> bytes = w.Bytes;
        bytes.insert(bytes.end(), d.begin(), d.end());
        return bytes;
    }

    // Copies each bucket from oldest to newest, for the stored form as well as the coded one.
    TLZ77EncodeResult& Finish(TLZ77EncodeResult& r) {
        r.Buckets.assign(Heads.size(), {});
        for (std::size_t q = 0; q < Heads.size(); ++q) {
            if (Heads[q] == -1) continue;
            for (std::int32_t idx = static_cast<std::int32_t>(q); idx != -1; idx = Nodes[idx].Newer)
                r.Buckets[q].push_back({Nodes[idx].Pos, Nodes[idx].Key});
        }
        r.PoolSize = Nodes.size();
        return r;
    }

    // Held by reference, so the caller's data must outlive the encoder.
    const std::vector<std::uint8_t>& d;
    const std::int32_t N;
    const TLZ77EncodeParams p;
    std::vector<Node> Nodes;
    std::vector<std::int32_t> Heads;
    std::int32_t FreeNode = -1;
};

} // namespace

TLZ77EncodeResult LZ77Encode(const std::vector<std::uint8_t>& data,
                             const TLZ77EncodeParams& params) {
    Encoder e(data, params);
    return e.Run();
}

std::pair<std::int32_t, std::int32_t> LZ77SearchAll(const std::vector<std::uint8_t>& data,
                                                    std::int32_t p, std::int32_t dicSize,
                                                    std::int32_t maxMatch) {
    TLZ77EncodeParams prm;
    prm.DicSize = dicSize;
    prm.MaxMatch = maxMatch;
    prm.SearchMode = 0;
    Encoder e(data, prm);
    // Sets the position directly instead of calling Run; with fewer than three bytes left the
    // result is {0, 0}.
    e.P = p;
    const Match m = e.SearchAll();
    return {m.Length, m.Distance};
}

} // namespace cps::reference
