// Fuzz target: the LZ77 encoder with its fast match finders writes exactly the bytes of the
// literal reference encoder (tests/reference/lz77_search_reference.h).
//
// Input layout: DicSize (1024..4096, or 65536), MaxMatch, LazyCount, SearchMode, HashSize and
// GiveUpRatio drawn from the first bytes (TParamReader), then the data, cut to 3072 bytes: the
// reference's exhaustive scan costs a window of comparisons per position, so inputs and windows
// stay small, which also makes the window slide often.
//
// Compared: the encoded bytes, both count arrays and, for the chain searches, every bucket's
// nodes in order and the pool's size. The coder first encodes other data with other settings,
// so that nothing a previous run left behind may show in the result. For short inputs the tree
// finder of the exhaustive scan is also asked at every position, in order, and must answer the
// literal scan's match whenever that one is 3 bytes or longer.
#include "compress/match_search.h"
#include "cps/slide_dic.h"
#include "fuzz_support.h"
#include "reference/lz77_search_reference.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

using namespace cps;
using namespace cps::fuzz;

namespace {

constexpr std::size_t kMaxData = 3072;
constexpr std::size_t kMaxTreeCheck = 1024;

void Apply(TSlideDic& coder, const reference::TLZ77EncodeParams& p) {
    coder.SetDicSize(p.DicSize);
    coder.SetMaxMatch(p.MaxMatch);
    coder.SetGiveUpRatio(p.GiveUpRatio);
    coder.SetLazyCount(p.LazyCount);
    coder.SetSearchMode(p.SearchMode);
    coder.SetHashSize(p.HashSize);
}

void CompareChains(const TSlideDic& coder, const reference::TLZ77EncodeResult& oracle) {
    FUZZ_CHECK(coder.ChainNodes().size() == oracle.PoolSize);
    FUZZ_CHECK(coder.ChainHeads().size() == oracle.Buckets.size());
    const std::vector<TChainNode>& nodes = coder.ChainNodes();
    for (std::size_t q = 0; q < oracle.Buckets.size(); ++q) {
        std::vector<std::pair<std::int32_t, std::int32_t>> bucket;
        const std::int32_t head = coder.ChainHeads()[q];
        if (head != -1) {
            for (std::int32_t x = static_cast<std::int32_t>(q); x != -1; x = nodes[x].Newer) {
                FUZZ_CHECK(x >= 0 && static_cast<std::size_t>(x) < nodes.size());
                FUZZ_CHECK(bucket.size() < nodes.size()); // no cycle
                bucket.push_back({nodes[x].Pos, nodes[x].Key});
            }
            FUZZ_CHECK(nodes[head].Newer == -1);
        }
        FUZZ_CHECK(bucket == oracle.Buckets[q]);
    }
}

void CheckTreeFinder(const std::vector<std::uint8_t>& data, std::int32_t dicSize,
                     std::int32_t maxMatch) {
    const auto n = static_cast<std::int32_t>(data.size());
    TTreeFinder finder;
    finder.Start(data.data(), n, dicSize, maxMatch);
    for (std::int32_t p = 0; p + 3 <= n; ++p) {
        TMatch fast;
        FUZZ_CHECK(finder.Search(p, fast));
        std::pair<std::int32_t, std::int32_t> literal =
            reference::LZ77SearchAll(data, p, dicSize, maxMatch);
        if (literal.first < 3) literal = {0, 0};
        FUZZ_CHECK(fast.Length == literal.first && fast.Distance == literal.second);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    TParamReader r(input, size);
    reference::TLZ77EncodeParams p;
    const std::int32_t window = r.Range(1, 5);
    p.DicSize = window == 5 ? 65536 : window * 1024;
    p.MaxMatch = r.Range(8, 256);
    p.LazyCount = r.Range(0, 3);
    p.SearchMode = r.Range(0, 3);
    p.HashSize = r.Range(8, 256);
    p.GiveUpRatio = r.Range(0, 100);
    const std::vector<std::uint8_t> data(r.Rest(), r.Rest() + std::min(r.RestSize(), kMaxData));

    TSlideDic coder;
    // Another run first, with other settings, on the data reversed.
    reference::TLZ77EncodeParams other = p;
    other.SearchMode = (p.SearchMode + 1) % 4;
    other.HashSize = p.HashSize == 256 ? 8 : 256;
    other.MaxMatch = p.MaxMatch == 256 ? 8 : 256;
    other.GiveUpRatio = 0;
    Apply(coder, other);
    FillStream(coder.InStream(), data.data(), data.size());
    std::reverse(coder.InStream().Memory(), coder.InStream().Memory() + data.size());
    FUZZ_CHECK(Attempt([&] { coder.Encode(); }).Ok);

    Apply(coder, p);
    FillStream(coder.InStream(), data.data(), data.size());
    std::int32_t result = -1;
    FUZZ_CHECK(Attempt([&] { result = coder.Encode(); }).Ok);
    const reference::TLZ77EncodeResult oracle = reference::LZ77Encode(data, p);
    FUZZ_CHECK(result == coder.OutStream().Size());
    FUZZ_CHECK(StreamBytes(coder.OutStream()) == oracle.Bytes);
    FUZZ_CHECK(coder.MatchLengthCounts() == oracle.MatchLengthCounts);
    FUZZ_CHECK(coder.PositionBitsCounts() == oracle.PositionBitsCounts);
    if (p.SearchMode > 0) CompareChains(coder, oracle);

    if (data.size() <= kMaxTreeCheck) CheckTreeFinder(data, p.DicSize, p.MaxMatch);
    return 0;
}
