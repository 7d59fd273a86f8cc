// THuffman: tree building, length limiting, canonical codes, and the coded and stored forms.
//
// The tree. Leaves are made in order of first appearance and sorted by falling frequency with
// one particular quicksort (SortNodes). The two-smallest merge then works on a list kept in
// falling weight order by the same quicksort (SortWorkList). That quicksort is not stable and
// its exact steps decide the order of equal keys, hence the tree shape, hence the output bytes,
// so it is transcribed step for step rather than replaced by std::sort.
//
// The length limit. Depths beyond 16 are counted as 16, which overfills the Kraft sum
// K = sum LengthCount[l] x 2^(16-l) past 2^16; every pass of LimitLengths moves one code from
// the longest length below 16 one level down (it becomes two codes one bit longer) and drops
// one 16-bit code, lowering K by exactly 1 until it is 2^16 again. Leaves then take the new
// lengths in their order, most frequent first.
//
// Canonical codes. Codes of one length are consecutive, handed out in leaf order, lengths in
// rising order; a code is kept "left-aligned" in 16 bits during the walk:
//
//     first(1) = 0,   first(l+1) = first(l) + LengthCount[l] x 2^(16-l)
//     k-th leaf of length l:  first(l) + k x 2^(16-l)
//
// and stored reversed in its low l bits (a suffix pattern), so that bit 0 of BitPattern is the
// first bit sent: with the stream's least-significant-bit-first order, writing BitPattern in l
// bits sends the code most significant bit first.
//
// The fast paths. Encoding maps each byte to the first leaf with that Data through a 256-entry
// table and packs codes in a 64-bit accumulator straight into the output buffer, sized
// exactly beforehand. Decoding has three loops over the same rule. Any header: the next 16
// code bits looked up in a two-level table (BuildDecodeTables), three codes from every 64-bit
// load, and a masked window for the last codes. A prefix-free code (every stream the encoder
// writes): one code per lookup of 9 to 13 bits (BuildLaneTable), four to six codes per 64-bit
// load, and eight stretches of the stream decoded at once from guessed starts, stepped code by
// code across them, each kept from where it falls into step with the exact decoding
// (DecodeInLanes), which hides the latency of the lookups' dependent chain. All give the
// bytes, and the errors at the same point with the same partial output, of the literal
// per-code rules, which tests/reference keeps as the oracle. Per stream, the tables cost
// about 2^11 and 2^B entries, most of them filled by doubling.
//
// Limits. DataBytes is 30 bits wide: inputs, and coded data, of 2^30 bytes or more cannot be
// described, and are refused with kInputTooLarge (or stored, when only the coded data is too
// big and the stored form is allowed) rather than written with a wrapped field.
#include "cps/huffman.h"

#include "compress/cpu_features.h"
#include "compress/test_seams.h"
#include "cps/errors.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace cps {

namespace {

constexpr int kMaxCodeLength = 16;
constexpr std::uint32_t kKraftFull = 1u << kMaxCodeLength;
constexpr std::int64_t kMaxSymbols = 256;

// Each byte with its bits in reverse order.
struct TReversedBytes {
    std::uint8_t Byte[256];
    constexpr TReversedBytes() : Byte() {
        for (int v = 0; v < 256; ++v)
            for (int b = 0; b < 8; ++b)
                if (v & (1 << b)) Byte[v] = static_cast<std::uint8_t>(Byte[v] | 0x80 >> b);
    }
    constexpr std::uint32_t operator[](std::uint32_t v) const { return Byte[v]; }
};
constexpr TReversedBytes kReversedByte;

// The decoding tables. A window is the next 16 code bits (fewer, zero above, near the end);
// its low 11 bits index the first level, and where codes longer than 11 bits begin, a link
// there names a 32-entry second-level block indexed by the window's bits 11..15.
//
//     entry:  bits 31..17  offset of the second-level block (links only)
//             bit  16      link flag
//             bits 15..8   BitLength of the first matching leaf (1..255; 0: no leaf matches)
//             bits  7..0   its Data
//
// The first level is 8 KiB and stays in the L1 cache, where one flat table of 2^16 windows
// would not; the blocks add at most one per leaf.
using TDecodeEntry = std::uint32_t;
constexpr int kFirstBits = 11;
constexpr int kSecondBits = kMaxCodeLength - kFirstBits;
constexpr std::uint32_t kFirstSize = 1u << kFirstBits;
constexpr std::uint32_t kSecondSize = 1u << kSecondBits;
constexpr TDecodeEntry kLink = 1u << 16;
constexpr int kOffsetShift = 17;
static_assert(kFirstBits + kSecondBits == kMaxCodeLength, "two levels resolve a 16-bit window");
// A block is made by a leaf longer than 11 bits reaching an empty entry: at most one per leaf.
static_assert((kMaxSymbols * kSecondSize) << kOffsetShift <= std::int64_t{1} << 32,
              "every block offset fits the entry");
// Every leaf length fits the entry: tree depths are below 256 (at most 256 leaves).
static_assert(kMaxSymbols - 1 <= 0xFF, "leaf lengths must fit the 8 length bits of an entry");

// The two orders, as function objects so that the quicksort inlines them.
struct TNodeBefore {
    bool operator()(const THuffmanNode& a, const THuffmanNode& b) const {
        return a.Frequency > b.Frequency ||
               (a.Frequency == b.Frequency && a.BitLength < b.BitLength);
    }
};

struct TWeightBefore {
    bool operator()(const std::pair<std::int32_t, std::int32_t>& a,
                    const std::pair<std::int32_t, std::int32_t>& b) const {
        return a.second > b.second;
    }
};

// The one quicksort of the coder, step for step (pivot copied from the middle, Hoare-style
// crossing scan, recursion on the left part, loop on the right part).
template <class T, class Before>
void QuickSort(std::vector<T>& a, std::int32_t first, std::int32_t last, Before before) {
    std::int32_t i;
    do {
        i = first;
        std::int32_t j = last;
        const T pivot = a[static_cast<std::size_t>((first + last) / 2)];
        do {
            while (before(a[static_cast<std::size_t>(i)], pivot)) ++i;
            while (before(pivot, a[static_cast<std::size_t>(j)])) --j;
            if (i <= j) {
                std::swap(a[static_cast<std::size_t>(i)], a[static_cast<std::size_t>(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (first < j) QuickSort(a, first, j, before);
        first = i;
    } while (i < last);
}

// Weights are 32-bit and wrap like the reference's integers (only counts fed to BuildCodes can
// get that large; no input the encoder accepts comes near it).
std::int32_t WrappingSum(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

void CountBytes(const std::uint8_t* p, std::int64_t n, std::uint64_t histogram[256]) {
    // Four interleaved tables keep repeated bytes from stalling on one counter.
    std::vector<std::uint64_t> c(4 * 256, 0);
    std::int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        ++c[p[i]];
        ++c[256 + p[i + 1]];
        ++c[512 + p[i + 2]];
        ++c[768 + p[i + 3]];
    }
    for (; i < n; ++i) ++c[p[i]];
    for (int v = 0; v < 256; ++v) histogram[v] = c[v] + c[256 + v] + c[512 + v] + c[768 + v];
}

void ThrowInputTooLarge() {
    throw Exception(kInputTooLarge);
}

// Lengths from counts in leaf order, then the canonical suffix patterns (the shared tail of
// AssignCodes and ReadCodeTable). Leaves beyond the counts' total keep BitLength 0 when
// `setLengths`; counts beyond the leaves are ignored.
void AssignCanonicalCodes(std::vector<THuffmanNode>& nodes, std::int32_t n,
                          const std::array<std::int32_t, 17>& lengthCount, bool setLengths,
                          std::int32_t (*suffix)(std::uint32_t, std::int32_t)) {
    // 64-bit: hostile headers may carry counts up to 2^31 - 1; only the low 16 bits of a
    // left-aligned code ever reach a pattern, so wrapping would not matter, but this avoids it.
    std::uint64_t first = 0;
    std::int32_t pos = 0;
    for (int l = 1; l <= kMaxCodeLength; ++l) {
        const std::uint64_t step = std::uint64_t{1} << (kMaxCodeLength - l);
        const std::int64_t count = lengthCount[static_cast<std::size_t>(l)];
        for (std::int64_t k = 0; k < count && pos < n; ++k, ++pos) {
            THuffmanNode& leaf = nodes[static_cast<std::size_t>(pos)];
            if (setLengths) leaf.BitLength = l;
            leaf.BitPattern =
                suffix(static_cast<std::uint32_t>(first + static_cast<std::uint64_t>(k) * step), l);
        }
        if (count > 0) first += static_cast<std::uint64_t>(count) * step;
    }
}

} // namespace

THuffman::THuffman()
    : InStream_(std::make_unique<TBitStream>()), OutStream_(std::make_unique<TBitStream>()) {
    InStream_->SetLowBitFirst(true);
    OutStream_->SetLowBitFirst(true);
}

THuffman::~THuffman() {
    Clear();
}

void THuffman::SetMakeNodeList(bool value) {
    MakeNodeList_ = value;
    InitialNodeList_.clear();
    OptimizedNodeList_.clear();
}

std::string THuffman::ElapsedText() const {
    return ElapsedTimeText(ElapsedTime_);
}

void THuffman::SortNodes(std::int32_t first, std::int32_t last) {
    if (first >= last) return;
    QuickSort(Nodes_, first, last, TNodeBefore());
}

void THuffman::SortWorkList(std::int32_t first, std::int32_t last) {
    if (first >= last) return;
    QuickSort(WorkList_, first, last, TWeightBefore());
}

std::int32_t THuffman::CountSymbols() {
    const std::int64_t size = InStream_->Size();
    if (size <= 0) return 0;
    const std::uint8_t* p = InStream_->Memory();
    std::uint64_t histogram[256];
    CountBytes(p, size, histogram);
    int distinct = 0;
    for (std::uint64_t c : histogram) distinct += c != 0;

    // Leaves in order of first appearance: scan only until every present value was seen.
    Nodes_.clear();
    bool seen[256] = {};
    for (std::int64_t i = 0; i < size && static_cast<int>(Nodes_.size()) < distinct; ++i) {
        if (seen[p[i]]) continue;
        seen[p[i]] = true;
        THuffmanNode leaf;
        leaf.Data = p[i];
        leaf.Frequency = static_cast<std::int32_t>(histogram[p[i]]);
        Nodes_.push_back(leaf);
    }
    const std::int32_t n = static_cast<std::int32_t>(Nodes_.size());
    if (n > 1) SortNodes(0, n - 1);
    for (std::int32_t i = 0; i < n; ++i) Nodes_[static_cast<std::size_t>(i)].Index = i;
    NodeCount_ = n;
    return n;
}

std::int32_t THuffman::ReadFrequencies() {
    const std::int64_t size = InStream_->Size();
    const std::int64_t entries = std::min<std::int64_t>((size + 3) / 4, kMaxSymbols);
    const std::uint8_t* p = InStream_->Memory();
    Nodes_.clear();
    for (std::int64_t k = 0; k < entries; ++k) {
        // Little-endian; the missing high bytes of a partial last entry count as 0.
        std::uint32_t raw = 0;
        for (int b = 3; b >= 0; --b) {
            const std::int64_t at = 4 * k + b;
            raw = (raw << 8) | (at < size ? p[at] : 0u);
        }
        const std::int32_t count = static_cast<std::int32_t>(raw);
        if (count < 0) {
            Nodes_.clear();
            break;
        }
        if (count == 0) continue;
        THuffmanNode leaf;
        leaf.Data = static_cast<std::uint8_t>(k);
        leaf.Frequency = count;
        Nodes_.push_back(leaf);
    }
    const std::int32_t n = static_cast<std::int32_t>(Nodes_.size());
    if (n > 1) SortNodes(0, n - 1);
    for (std::int32_t i = 0; i < n; ++i) Nodes_[static_cast<std::size_t>(i)].Index = i;
    NodeCount_ = n;
    return n;
}

void THuffman::AssignDepths(std::int32_t index, std::int32_t depth) {
    THuffmanNode& node = Nodes_[static_cast<std::size_t>(index)];
    node.BitLength = depth;
    const std::int32_t left = node.Left, right = node.Right;
    if (left >= 0) AssignDepths(left, depth + 1);
    if (right >= 0) AssignDepths(right, depth + 1);
}

void THuffman::AssignPrefixPatterns(std::int32_t index, std::int32_t depth, std::int32_t pattern) {
    THuffmanNode& node = Nodes_[static_cast<std::size_t>(index)];
    node.BitLength = depth;
    node.BitPattern = pattern;
    const std::int32_t left = node.Left, right = node.Right;
    // 32-bit patterns: the first step of a path deeper than 32 falls off the top.
    const std::uint32_t shifted = static_cast<std::uint32_t>(pattern) << 1;
    if (left >= 0) AssignPrefixPatterns(left, depth + 1, static_cast<std::int32_t>(shifted));
    if (right >= 0) AssignPrefixPatterns(right, depth + 1, static_cast<std::int32_t>(shifted | 1u));
}

std::int32_t THuffman::BuildTree() {
    const std::int32_t n = NodeCount_;
    if (n == 0) return 0;
    Nodes_.resize(static_cast<std::size_t>(n == 1 ? 2 : 2 * n - 1));

    WorkList_.clear();
    for (std::int32_t i = 0; i < n; ++i) {
        const THuffmanNode& leaf = Nodes_[static_cast<std::size_t>(i)];
        WorkList_.emplace_back(leaf.Index, leaf.Frequency);
    }
    // Until the tree is complete a node's Index is its position in Nodes, so children are
    // reached by Index directly.
    std::int32_t next = n;
    for (;;) {
        THuffmanNode node;
        node.Index = next;
        if (WorkList_.size() >= 2) {
            const auto right = WorkList_.back();
            const auto left = WorkList_[WorkList_.size() - 2];
            node.Frequency = WrappingSum(left.second, right.second);
            node.Left = left.first;
            node.Right = right.first;
            Nodes_[static_cast<std::size_t>(left.first)].Parent = next;
            Nodes_[static_cast<std::size_t>(right.first)].Parent = next;
            WorkList_.pop_back();
            WorkList_.back() = {next, node.Frequency};
        } else {
            // One symbol: the root gets it as its only (left) child, so its code is 1 bit.
            const auto only = WorkList_.back();
            node.Frequency = only.second;
            node.Left = only.first;
            Nodes_[static_cast<std::size_t>(only.first)].Parent = next;
            WorkList_.back() = {next, only.second};
        }
        Nodes_[static_cast<std::size_t>(next)] = node;
        ++next;
        if (WorkList_.size() == 1) break;
        SortWorkList(0, static_cast<std::int32_t>(WorkList_.size()) - 1);
    }
    WorkList_.clear();

    const std::int32_t root = next - 1;
    if (MakeNodeList_) {
        AssignPrefixPatterns(root, 0, 0);
        MakeListing(InitialNodeList_);
    } else {
        AssignDepths(root, 0);
    }
    SortNodes(0, n - 1);
    if (!MakeNodeList_) Nodes_.resize(static_cast<std::size_t>(n));
    return n;
}

std::int32_t THuffman::SuffixPattern(std::uint32_t code, std::int32_t length) {
    const std::uint32_t v = code >> (kMaxCodeLength - length);
    if (length >= 1 && length <= kMaxCodeLength) {
        const std::uint32_t low = v & ((1u << length) - 1);
        return static_cast<std::int32_t>(
            (kReversedByte[low & 0xFFu] << 8 | kReversedByte[low >> 8]) >> (16 - length));
    }
    std::uint32_t reversed = 0;
    for (std::int32_t b = 0; b < length; ++b) reversed |= ((v >> b) & 1u) << (length - 1 - b);
    return static_cast<std::int32_t>(reversed);
}

void THuffman::LimitLengths() {
    std::int64_t kraft = 0;
    for (int l = 1; l <= kMaxCodeLength; ++l)
        kraft += std::int64_t{LengthCount_[static_cast<std::size_t>(l)]} << (kMaxCodeLength - l);
    if (kraft <= kKraftFull) return;
    for (std::int64_t pass = kraft - kKraftFull; pass > 0; --pass) {
        int l = kMaxCodeLength - 1;
        while (l >= 1 && LengthCount_[static_cast<std::size_t>(l)] <= 0) --l;
        if (l < 1) break; // cannot happen for a real tree; keeps odd counts from looping
        --LengthCount_[static_cast<std::size_t>(l)];
        LengthCount_[static_cast<std::size_t>(l + 1)] += 2;
        --LengthCount_[kMaxCodeLength];
    }
    std::int32_t pos = 0;
    for (int l = 1; l <= kMaxCodeLength; ++l)
        for (std::int32_t k = 0; k < LengthCount_[static_cast<std::size_t>(l)] && pos < NodeCount_;
             ++k)
            Nodes_[static_cast<std::size_t>(pos++)].BitLength = l;
}

std::int32_t THuffman::AssignCodes() {
    const std::int32_t n = NodeCount_;
    if (n == 0) return 0;
    LengthCount_.fill(0);
    for (std::int32_t i = 0; i < n; ++i)
        ++LengthCount_[static_cast<std::size_t>(
            std::min(Nodes_[static_cast<std::size_t>(i)].BitLength, kMaxCodeLength))];
    LimitLengths();
    AssignCanonicalCodes(Nodes_, n, LengthCount_, false, &THuffman::SuffixPattern);
    if (MakeNodeList_) MakeListing(OptimizedNodeList_);
    return n;
}

std::int32_t THuffman::WriteCoded() {
    TBitStream& out = *OutStream_;
    out.Clear();
    out.SetBitPosition(0);
    const std::int32_t n = NodeCount_;
    if (n == 0) return 0;

    LengthCount_.fill(0);
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t length = Nodes_[static_cast<std::size_t>(i)].BitLength;
        if (length >= 1 && length <= kMaxCodeLength)
            ++LengthCount_[static_cast<std::size_t>(length)];
    }
    const std::int32_t width = BitCount(static_cast<std::uint32_t>(
        *std::max_element(LengthCount_.begin() + 1, LengthCount_.end())));

    // Byte -> code of the first leaf with that Data. A code is written in BitLength bits, as
    // one WriteBits call would: lengths outside 1..32 write (and count) nothing.
    std::uint32_t codeBits[256] = {};
    std::int32_t codeLength[256] = {};
    bool mapped[256] = {};
    for (std::int32_t i = 0; i < n; ++i) {
        const THuffmanNode& leaf = Nodes_[static_cast<std::size_t>(i)];
        if (mapped[leaf.Data]) continue;
        mapped[leaf.Data] = true;
        if (leaf.BitLength < 1 || leaf.BitLength > 32) continue;
        const std::uint64_t mask = (std::uint64_t{1} << leaf.BitLength) - 1;
        codeBits[leaf.Data] =
            static_cast<std::uint32_t>(static_cast<std::uint32_t>(leaf.BitPattern) & mask);
        codeLength[leaf.Data] = leaf.BitLength;
    }

    // The exact size first: it decides whether the format can carry the result at all, and
    // lets the code data go into one allocation.
    const std::int64_t inSize = InStream_->Size();
    const std::uint8_t* in = InStream_->Memory();
    std::uint64_t histogram[256] = {};
    if (inSize > 0) CountBytes(in, inSize, histogram);
    std::uint64_t totalBits = 0;
    for (int v = 0; v < 256; ++v)
        totalBits += histogram[v] * static_cast<std::uint64_t>(codeLength[v]);
    if (static_cast<std::int64_t>(totalBits / 8) > MaxDataBytes_) ThrowInputTooLarge();

    // Header with placeholders for the size fields, then W, the symbols and the counts.
    out.WriteValue(0, 32);
    out.WriteValue(0, 3);
    out.WriteValue(static_cast<std::uint32_t>(width), 5);
    out.WriteValue(static_cast<std::uint32_t>(n) & 0xFFu, 8);
    for (std::int32_t i = 0; i < n; ++i)
        out.WriteValue(Nodes_[static_cast<std::size_t>(i)].Data, 8);
    for (int l = 1; l <= kMaxCodeLength; ++l)
        out.WriteValue(static_cast<std::uint32_t>(LengthCount_[static_cast<std::size_t>(l)]),
                       width);
    // 16 fields of W bits fill 2 x W bytes: the code data starts on a byte boundary.
    const std::int64_t dataStart = out.Position();

    // Code data. Equal to WriteBits(BitPattern, BitLength) per byte: codes enter the
    // accumulator above the bits already held, and whole 32-bit words leave it from the bottom,
    // so the stream receives every code bit 0 first in input order.
    out.SetSize(dataStart + static_cast<std::int64_t>((totalBits + 7) / 8));
    std::uint8_t* dst = out.Memory() + dataStart;
    std::uint64_t acc = 0;
    int held = 0; // bits in acc, always < 32 between bytes
    // In pieces of kProgressStep bytes with an observer, in one piece without.
    const std::int64_t piece = Observer_ != nullptr ? kProgressStep : inSize;
    for (std::int64_t from = 0; from < inSize; from += piece) {
        CheckProgress(Observer_, from, inSize);
        const std::int64_t to = std::min(inSize, from + piece);
        for (std::int64_t i = from; i < to; ++i) {
            const std::uint8_t b = in[i];
            acc |= static_cast<std::uint64_t>(codeBits[b]) << held;
            held += codeLength[b];
            if (held >= 32) {
                const std::uint32_t word = static_cast<std::uint32_t>(acc);
                std::memcpy(dst, &word, 4);
                dst += 4;
                acc >>= 32;
                held -= 32;
            }
        }
    }
    for (; held > 0; held -= 8, acc >>= 8) *dst++ = static_cast<std::uint8_t>(acc);

    // Patch the placeholders; W in bits 3-7 of byte 4 stays as written.
    out.Seek(0, 0);
    out.WriteValue(static_cast<std::uint32_t>(totalBits / 8 * 4 + kModeHuffman), 32);
    out.WriteValue(static_cast<std::uint32_t>(totalBits % 8), 3);
    return static_cast<std::int32_t>(out.Size());
}

std::int32_t THuffman::Encode() {
    const std::uint32_t start = GetTickCount();
    ElapsedTime_ = start;
    const std::int64_t inSize = InStream_->Size();
    if (inSize > MaxDataBytes_) ThrowInputTooLarge();
    std::int32_t result;
    if (inSize == 0) {
        result = EncodeStored();
    } else {
        CountSymbols();
        BuildTree();
        AssignCodes();
        // The coded size is known from the leaves alone (one leaf per byte value), so a coded
        // form that would be replaced, or that the format cannot carry, is never written.
        std::uint64_t totalBits = 0;
        std::int32_t largest = 0;
        std::array<std::int32_t, 17> counts{};
        for (std::int32_t i = 0; i < NodeCount_; ++i) {
            const THuffmanNode& leaf = Nodes_[static_cast<std::size_t>(i)];
            totalBits += static_cast<std::uint64_t>(leaf.Frequency) *
                         static_cast<std::uint64_t>(leaf.BitLength);
            largest = std::max(largest, ++counts[static_cast<std::size_t>(leaf.BitLength)]);
        }
        const std::int64_t codedSize = 6 + NodeCount_ +
                                       2 * BitCount(static_cast<std::uint32_t>(largest)) +
                                       static_cast<std::int64_t>((totalBits + 7) / 8);
        const bool tooLarge = static_cast<std::int64_t>(totalBits / 8) > MaxDataBytes_;
        if (AllowStore_ && (tooLarge || codedSize > inSize)) {
            result = EncodeStored();
        } else {
            result = WriteCoded();
            if (AllowStore_ && OutStream_->Size() > inSize) result = EncodeStored();
        }
    }
    ElapsedTime_ = GetTickCount() - start;
    return result;
}

std::int32_t THuffman::EncodeStored() {
    const std::int64_t inSize = InStream_->Size();
    if (inSize > MaxDataBytes_) ThrowInputTooLarge();
    TBitStream& out = *OutStream_;
    out.Clear();
    out.SetBitPosition(0);
    out.Reserve(inSize + 4);
    out.WriteValue(static_cast<std::uint32_t>(inSize) * 4 + kModeStored, 32);
    if (inSize > 0) out.Write(InStream_->Memory(), inSize);
    return static_cast<std::int32_t>(inSize + 4);
}

std::int32_t THuffman::CheckHeader() {
    TBitStream& in = *InStream_;
    in.Seek(0, 0);
    const std::uint32_t field = in.ReadValue(32);
    const std::int64_t dataBytes = field >> 2;
    if ((field & 3u) == kModeStored) return in.Size() == dataBytes + 4 ? 0 : -1;
    // Modes 2 and 3 are read as the coded form.
    const std::uint32_t extraBits = in.ReadValue(3);
    const std::int64_t width = in.ReadValue(5);
    std::int64_t symbolCount = in.ReadValue(8);
    if (symbolCount == 0) symbolCount = kMaxSymbols;
    const std::int64_t expected =
        symbolCount + 6 + 2 * width + dataBytes + (extraBits != 0 ? 1 : 0);
    return in.Size() == expected ? 1 : -1;
}

std::int32_t THuffman::ReadCodeTable() {
    TBitStream& in = *InStream_;
    in.Seek(4, 0);
    in.ReadValue(3);
    const std::int32_t width = static_cast<std::int32_t>(in.ReadValue(5));
    std::int32_t symbolCount = static_cast<std::int32_t>(in.ReadValue(8));
    if (symbolCount == 0) symbolCount = static_cast<std::int32_t>(kMaxSymbols);

    Nodes_.assign(static_cast<std::size_t>(symbolCount), THuffmanNode{});
    // The symbols start on a byte boundary: read as bytes where they are all there.
    const std::int64_t at = in.Position();
    const bool whole = in.LowBitFirst() && in.BitPosition() == 0 && in.Size() - at >= symbolCount;
    for (std::int32_t i = 0; i < symbolCount; ++i) {
        THuffmanNode& leaf = Nodes_[static_cast<std::size_t>(i)];
        leaf.Index = i;
        leaf.Data = whole ? in.Memory()[at + i] : static_cast<std::uint8_t>(in.ReadValue(8));
    }
    if (whole) in.Seek(at + symbolCount, 0);
    // A width of 0 makes 0-bit fields, which read as 0 (no lengths at all).
    for (int l = 1; l <= kMaxCodeLength; ++l)
        LengthCount_[static_cast<std::size_t>(l)] = static_cast<std::int32_t>(in.ReadValue(width));
    LengthCount_[0] = 0;
    // Repeated symbols, counts that add up to more or fewer leaves than listed, and codes that
    // collide are all taken as they come: the decoding rule (first matching leaf) copes.
    AssignCanonicalCodes(Nodes_, symbolCount, LengthCount_, true, &THuffman::SuffixPattern);
    NodeCount_ = symbolCount;
    return symbolCount;
}

namespace {

// The decoding tables answer, for every window x, which leaf the literal rule picks: the first
// leaf in Nodes order with BitLength >= 1 whose BitPattern equals the low BitLength bits of x.
//
// They are filled by walking the leaves in that order and writing only entries still empty,
// so the first match wins, also for repeated, colliding or incomplete codes. A leaf of length
// l <= 11 matches every window whose low 11 bits y satisfy y = pattern (mod 2^l): it fills
// those first-level entries, and the unset entries of blocks already linked there. A leaf of
// length 12..16 matches windows of one y only, those whose bits 11..15 are pattern >> 11
// modulo 2^(l-11): an empty first-level entry becomes a link to a new, empty block (no
// earlier leaf matched any window of that y), a link gets those block entries, and a filled
// entry means an earlier, shorter leaf already takes all of them. A leaf longer than 16 bits
// (none the coder builds) matches one window only, its pattern. Entries left 0 have no leaf.
//
// A short leaf is skipped whole when the first-level entry of its own pattern holds a leaf
// of length <= l: that leaf's pattern is the low bits of all this one's windows, so it
// shadows them all. Building costs at most a few thousand stores for the tables the coder
// makes (lengths rising along Nodes) and stays bounded for any header.
struct TDecodeTables {
    std::vector<TDecodeEntry> First;
    std::vector<TDecodeEntry> Second;
    bool Wide = false; // a leaf longer than 16 bits has an entry: no three-code fast loop

    TDecodeEntry Lookup(std::uint32_t window) const {
        const TDecodeEntry e = First[window & (kFirstSize - 1)];
        if (!(e & kLink)) return e;
        return Second[(e >> kOffsetShift) + ((window >> kFirstBits) & (kSecondSize - 1))];
    }
};

void BuildDecodeTables(const std::vector<THuffmanNode>& nodes, std::int32_t n, TDecodeTables& t) {
    t.First.assign(kFirstSize, 0);
    t.Second.clear();
    t.Wide = false;
    // The block linked at y, made when the first leaf longer than 11 bits reaches it.
    auto block = [&](std::uint32_t y) -> TDecodeEntry* {
        TDecodeEntry& e = t.First[y];
        if (e == 0) {
            e = kLink | static_cast<TDecodeEntry>(t.Second.size() << kOffsetShift);
            t.Second.resize(t.Second.size() + kSecondSize, 0);
        }
        if (!(e & kLink)) return nullptr; // a shorter leaf takes every window of y
        return t.Second.data() + (e >> kOffsetShift);
    };
    const std::int32_t count = std::min(n, static_cast<std::int32_t>(nodes.size()));
    std::int32_t i = 0;
    // Where the leaves come by rising length (as canonical codes do), the first level grows by
    // doubling: at width w it holds every leaf of at most w bits, so the level of w + 1 bits is
    // that one twice over, plus the leaves of w + 1 bits on the entries still empty (the first
    // match keeps its entry). The leaves longer than 11 bits then go on below.
    bool rising = true;
    for (std::int32_t k = 0, last = 0; k < count && rising; ++k) {
        const std::int32_t length = nodes[static_cast<std::size_t>(k)].BitLength;
        if (length < 1) continue;
        rising = length >= last;
        last = length;
    }
    if (rising) {
        TDecodeEntry* first = t.First.data();
        int width = 0;
        for (; i < count; ++i) {
            const THuffmanNode& leaf = nodes[static_cast<std::size_t>(i)];
            const std::int32_t length = leaf.BitLength;
            if (length < 1) continue;
            if (length > kFirstBits) break;
            for (; width < length; ++width)
                std::memcpy(first + (std::size_t{1} << width), first,
                            (std::size_t{1} << width) * sizeof(TDecodeEntry));
            const std::uint32_t pattern = static_cast<std::uint32_t>(leaf.BitPattern);
            if ((pattern >> length) == 0 && first[pattern] == 0)
                first[pattern] = static_cast<TDecodeEntry>((length << 8) | leaf.Data);
        }
        for (; width < kFirstBits; ++width)
            std::memcpy(first + (std::size_t{1} << width), first,
                        (std::size_t{1} << width) * sizeof(TDecodeEntry));
    }
    for (; i < count; ++i) {
        const THuffmanNode& leaf = nodes[static_cast<std::size_t>(i)];
        const std::int32_t length = leaf.BitLength;
        if (length < 1 || length > 0xFF) continue;
        const std::uint32_t pattern = static_cast<std::uint32_t>(leaf.BitPattern);
        const TDecodeEntry entry = static_cast<TDecodeEntry>((length << 8) | leaf.Data);
        if (length > kMaxCodeLength) {
            if (pattern >= (1u << kMaxCodeLength)) continue;
            if (TDecodeEntry* b = block(pattern & (kFirstSize - 1))) {
                TDecodeEntry& slot = b[pattern >> kFirstBits];
                if (slot == 0) {
                    slot = entry;
                    t.Wide = true;
                }
            }
            continue;
        }
        if ((pattern >> length) != 0) continue; // bits above the length never match
        if (length > kFirstBits) {
            if (TDecodeEntry* b = block(pattern & (kFirstSize - 1)))
                for (std::uint32_t z = pattern >> kFirstBits; z < kSecondSize;
                     z += 1u << (length - kFirstBits))
                    if (b[z] == 0) b[z] = entry;
            continue;
        }
        const TDecodeEntry own = t.First[pattern];
        if (own != 0 && !(own & kLink) && static_cast<std::int32_t>((own >> 8) & 0xFF) <= length)
            continue;
        for (std::uint32_t y = pattern; y < kFirstSize; y += 1u << length) {
            TDecodeEntry& e = t.First[y];
            if (e == 0) {
                e = entry;
            } else if (e & kLink) {
                TDecodeEntry* b = t.Second.data() + (e >> kOffsetShift);
                for (std::uint32_t z = 0; z < kSecondSize; ++z)
                    if (b[z] == 0) b[z] = entry;
            }
        }
    }
}

// Where a run of the decoder stopped.
enum class TRunEnd { Done, OutputFull, NoMatch };

// Decodes codes from bit `pos` until TotalBits is reached, the output has fewer than 3 free
// bytes, or a window matches no leaf. Everything lives in locals: the byte stores through
// `dst` could otherwise alias the counters and force them through memory.
//
// The rule it equals, per code: window = the next min(16, TotalBits - pos) bits, zero above
// (bits past the end of the stream read as zero); the table entry of the window gives the byte
// and the length to skip. While pos + 64 <= fastLimit one unaligned 64-bit load serves three
// codes: after the shift by pos mod 8 it holds at least 57 valid bits, three codes of at most
// 16 bits use at most 48, and every window stays whole below TotalBits, so no masking is
// needed there.
TRunEnd DecodeRun(const TDecodeTables& t, const std::uint8_t* src, std::int64_t srcBytes,
                  std::uint64_t totalBits, std::uint64_t fastLimit, std::uint64_t& posInOut,
                  std::uint8_t* dst, std::int64_t& doneInOut, std::int64_t capacity) {
    const TDecodeEntry* first = t.First.data();
    const TDecodeEntry* second = t.Second.data();
    const bool wide = t.Wide;
    // One code: the entry of the window held in w, then the bits it used dropped from w.
    // Inline rather than t.Lookup so the table pointers stay in registers.
#define CPS_HUFFMAN_DECODE_ONE()                                                                   \
    do {                                                                                           \
        TDecodeEntry e = first[w & (kFirstSize - 1)];                                              \
        if (e & kLink) e = second[(e >> kOffsetShift) + ((w >> kFirstBits) & (kSecondSize - 1))];  \
        const unsigned length = (e >> 8) & 0xFFu;                                                  \
        if (length == 0) goto no_match;                                                            \
        dst[done++] = static_cast<std::uint8_t>(e);                                                \
        pos += length;                                                                             \
        w >>= length;                                                                              \
    } while (0)
    std::uint64_t pos = posInOut;
    std::int64_t done = doneInOut;
    TRunEnd end = TRunEnd::Done;
    for (;;) {
        while (!wide && pos + 64 <= fastLimit && done + 3 <= capacity) {
            std::uint64_t w;
            std::memcpy(&w, src + (pos >> 3), 8);
            w >>= (pos & 7);
            CPS_HUFFMAN_DECODE_ONE();
            CPS_HUFFMAN_DECODE_ONE();
            CPS_HUFFMAN_DECODE_ONE();
        }
        // Near the end, before a full output, or with wide leaves: one window, masked to the
        // bits left.
        if (pos >= totalBits) break;
        if (done >= capacity) {
            end = TRunEnd::OutputFull;
            break;
        }
        const std::uint64_t left = totalBits - pos;
        const int n = left < 16 ? static_cast<int>(left) : 16;
        const std::int64_t byte = static_cast<std::int64_t>(pos >> 3);
        std::uint32_t x = 0;
        for (int k = 2; k >= 0; --k) x = (x << 8) | (byte + k < srcBytes ? src[byte + k] : 0u);
        x = (x >> (pos & 7)) & ((1u << n) - 1);
        const TDecodeEntry e = t.Lookup(x);
        const unsigned length = (e >> 8) & 0xFFu;
        if (length == 0) goto no_match;
        dst[done++] = static_cast<std::uint8_t>(e);
        pos += length;
    }
#undef CPS_HUFFMAN_DECODE_ONE
    posInOut = pos;
    doneInOut = done;
    return end;
no_match:
    posInOut = pos;
    doneInOut = done;
    return TRunEnd::NoMatch;
}

// ---- the lane decoder over a prefix-free code ----------------------------------------------
//
// When the leaves form a prefix-free code of lengths 1..16 (every stream the encoder writes,
// and most damaged ones), a window's first matching leaf is its only matching leaf, and it is
// fixed by the window's first BitLength bits alone. Then one lookup of the next B bits gives
// the code, exactly as one step of the literal rule would, for every code of at most B bits.
// B is 9..13 and at most the longest length, chosen in BuildLaneTable (and smaller for short
// streams, where building the table would cost more than it saves):
//
//     entry (16 bits):  bits 15..8  its Data
//                       bit  7      escape: the code is longer than B bits, or no leaf
//                                   matches; the two-level tables answer for the full window
//                       bits 4..0   its BitLength (0 in an escape)
//
// The length sits at the bottom so that the bit window's shift takes the entry as its count,
// and the byte is the entry's high half, which the store takes as it stands.
//
// The bit reader. A reader is a byte pointer and a 64-bit window: the eight bytes at the
// pointer with a marker bit set in bit 63, shifted down by the bits already used of the first
// byte. Every code shifts the window down by its length, so the marker's distance from the
// top, one leading-zero count, is the bits used since the pointer; a refill moves the pointer
// by the whole bytes of it and loads again. K codes of at most B bits fit one refill when
// 7 + K x B <= 63 (bit 63 is the marker's, never a code's), so the code bits of a refill are
// real stream bits and the marker only ever shows in the "don't care" bits above a code; a
// longer code (an escape) is read after a refill of its own and followed by another.
using TLaneEntry = std::uint16_t;
constexpr TLaneEntry kLaneEscape = 0x80;
constexpr std::uint64_t kMarker = std::uint64_t{1} << 63;
constexpr int kMinPerRefill = 4;
constexpr int kMaxPerRefill = 6;
constexpr int kLaneMaxBits = 13;
// The speculative lanes (below): how many, and each one's stretch of the scratch buffer.
constexpr int kLanes = 8;
constexpr std::size_t kLaneStride = std::size_t{1} << 15;
static_assert(7 + kMinPerRefill * kLaneMaxBits <= 63, "four codes fit every refill");

struct TLaneTable {
    TLaneEntry* Entries = nullptr; // none: the code is not prefix-free
    std::uint32_t Mask = 0;
    std::uint32_t MaxLength = 0;
    std::uint32_t MinLength = 0;
    int PerRefill = 0;     // codes per refill, kMinPerRefill..kMaxPerRefill
    bool Escapes = false;  // some window is no code of at most B bits
    double MeanLength = 0; // the mean code length the lengths imply (each leaf 2^-l likely)
};

// True when the leaves with a length are prefix-free codes of 1..16 bits: read most significant
// bit first, as left-aligned 16-bit values, their intervals [code, code + 2^(16-l)) come in
// rising, disjoint order (as the canonical assignment makes them whenever the counts' Kraft sum
// stays within 2^16; overfull or odd tables fail this and keep the general path).
bool IsPrefixFree(const std::vector<THuffmanNode>& nodes, std::int32_t n) {
    std::uint32_t end = 0;
    for (std::int32_t i = 0; i < n && i < static_cast<std::int32_t>(nodes.size()); ++i) {
        const THuffmanNode& leaf = nodes[static_cast<std::size_t>(i)];
        const std::int32_t l = leaf.BitLength;
        if (l == 0) continue;
        if (l < 0 || l > kMaxCodeLength) return false;
        const std::uint32_t pattern = static_cast<std::uint32_t>(leaf.BitPattern);
        if ((pattern >> l) != 0) return false;
        // The pattern reversed in 16 bits is the code, first bit most significant, left-aligned.
        const std::uint32_t start =
            kReversedByte[pattern & 0xFFu] << 8 | kReversedByte[pattern >> 8];
        if (start < end) return false;
        end = start + (1u << (kMaxCodeLength - l));
    }
    return true;
}

// Lookup bits for a stream of `totalBits` code bits: the table costs 2^B stores to build, so
// short streams (the blocks of the combined coder) keep it small.
int LaneBitsFor(std::uint64_t totalBits) {
    if (totalBits >= (std::uint64_t{1} << 19)) return kLaneMaxBits;
    if (totalBits >= (std::uint64_t{1} << 17)) return 12;
    return 11;
}

#ifdef __EMSCRIPTEN__
// The page's module decodes on one thread, and a lookup into a table at a fixed address takes
// one step less there than one through a pointer.
alignas(64) TLaneEntry gLaneTable[std::size_t{1} << kLaneMaxBits];
#endif

// The lanes' lookup table and scratch, kept per thread between streams: fresh ones would cost
// their allocation and page faults on every block. A decoding that starts on a thread whose
// buffers another decoding holds (one started from an observer's callback) gets its own (and
// in the web page none: it decodes without the lanes).
class TLaneBuffers {
public:
    TLaneBuffers() {
        TSet& shared = Shared();
        if (shared.Busy) {
            own_ = std::make_unique<TSet>();
            set_ = own_.get();
        } else {
            set_ = &shared;
        }
        set_->Busy = true;
    }
    ~TLaneBuffers() { set_->Busy = false; }
    TLaneBuffers(const TLaneBuffers&) = delete;
    TLaneBuffers& operator=(const TLaneBuffers&) = delete;

    // Null where this decoding cannot have one (WebAssembly: the one table is in use).
    TLaneEntry* Table() {
#ifdef __EMSCRIPTEN__
        return own_ ? nullptr : gLaneTable;
#else
        if (!set_->Table) set_->Table.reset(new TLaneEntry[std::size_t{1} << kLaneMaxBits]);
        return set_->Table.get();
#endif
    }
    std::uint8_t* Scratch() {
        if (!set_->Scratch) set_->Scratch.reset(new std::uint8_t[kLanes * kLaneStride]);
        return set_->Scratch.get();
    }

private:
    struct TSet {
        std::unique_ptr<TLaneEntry[]> Table;
        std::unique_ptr<std::uint8_t[]> Scratch;
        bool Busy = false;
    };
    static TSet& Shared() {
        thread_local TSet shared;
        return shared;
    }
    std::unique_ptr<TSet> own_;
    TSet* set_;
};

void BuildLaneTable(const std::vector<THuffmanNode>& nodes, std::int32_t n, std::uint64_t totalBits,
                    TLaneBuffers& buffers, TLaneTable& lane) {
    lane.Entries = nullptr;
    if (!IsPrefixFree(nodes, n)) return;
    std::uint32_t longest = 0, shortest = kMaxCodeLength, kraft = 0;
    std::uint32_t lengthCount[kMaxCodeLength + 1] = {};
    std::uint64_t weighted = 0; // the lengths, each 2^(16-l) times
    for (std::int32_t i = 0; i < n && i < static_cast<std::int32_t>(nodes.size()); ++i) {
        const std::int32_t l = nodes[static_cast<std::size_t>(i)].BitLength;
        if (l < 1) continue;
        const std::uint32_t length = static_cast<std::uint32_t>(l);
        longest = std::max(longest, length);
        shortest = std::min(shortest, length);
        kraft += 1u << (kMaxCodeLength - length);
        ++lengthCount[length];
        weighted += std::uint64_t{length} << (kMaxCodeLength - length);
    }
    if (longest == 0) return; // no leaf: nothing decodes
    // The lookup width: more codes per refill against more escapes and the cost of escapes
    // being possible at all (a test per code, and registers), by the share of codes each
    // length has where every code of length l is 2^-l likely. Measured: a refill costs about
    // 8 instructions, a possible escape 1.5 a code, an escape 40.
    const bool complete = kraft == kKraftFull;
    int bits = 0;
    double best = 0;
    for (int b = std::min(9, static_cast<int>(longest));
         b <= std::min(static_cast<int>(longest), LaneBitsFor(totalBits)); ++b) {
        double escapes = 0;
        for (std::uint32_t l = static_cast<std::uint32_t>(b) + 1; l <= longest; ++l)
            escapes += lengthCount[l] / static_cast<double>(1u << l);
        const bool escaping = static_cast<std::uint32_t>(b) < longest || !complete;
        const double cost =
            8.0 / std::min(kMaxPerRefill, 56 / b) + (escaping ? 1.5 : 0) + 40 * escapes;
        if (bits == 0 || cost < best) bits = b, best = cost;
    }
    const std::uint32_t size = 1u << bits;
    // The table grows by doubling from one escape: at width w it holds the entries of every
    // leaf of at most w bits, so the table of w + 1 bits is that one twice over, plus the
    // leaves of w + 1 bits; the windows no leaf of at most B bits takes stay escapes. That
    // takes the leaves by rising length, as canonical codes come; others are filled leaf by
    // leaf.
    TLaneEntry* const entries = buffers.Table();
    if (entries == nullptr) return;
    lane.Entries = entries;
    entries[0] = kLaneEscape;
    int width = 0;
    bool rising = true;
    for (std::int32_t i = 0; i < n && i < static_cast<std::int32_t>(nodes.size()); ++i) {
        const THuffmanNode& leaf = nodes[static_cast<std::size_t>(i)];
        const std::int32_t l = leaf.BitLength;
        if (l < 1 || l > bits) continue;
        if (l < width) {
            rising = false;
            break;
        }
        for (; width < l; ++width)
            std::memcpy(entries + (std::size_t{1} << width), entries,
                        (std::size_t{1} << width) * sizeof(TLaneEntry));
        entries[leaf.BitPattern] = static_cast<TLaneEntry>(l | leaf.Data << 8);
    }
    if (rising) {
        for (; width < bits; ++width)
            std::memcpy(entries + (std::size_t{1} << width), entries,
                        (std::size_t{1} << width) * sizeof(TLaneEntry));
    } else {
        std::fill_n(entries, size, kLaneEscape);
        for (std::int32_t i = 0; i < n && i < static_cast<std::int32_t>(nodes.size()); ++i) {
            const THuffmanNode& leaf = nodes[static_cast<std::size_t>(i)];
            const std::int32_t l = leaf.BitLength;
            if (l < 1 || l > bits) continue;
            const TLaneEntry entry = static_cast<TLaneEntry>(l | leaf.Data << 8);
            for (std::uint32_t y = static_cast<std::uint32_t>(leaf.BitPattern); y < size;
                 y += 1u << l)
                entries[y] = entry;
        }
    }
    lane.Mask = size - 1;
    lane.MaxLength = longest;
    lane.MinLength = shortest;
    lane.PerRefill = std::min(kMaxPerRefill, 56 / bits);
    lane.Escapes = static_cast<int>(longest) > bits || !complete;
    // As if the unused windows were not there.
    lane.MeanLength = static_cast<double>(weighted) / kraft;
}

#define CPS_HUFFMAN_ALWAYS_INLINE inline __attribute__((always_inline))

CPS_HUFFMAN_ALWAYS_INLINE std::uint32_t UsedBits(std::uint64_t w) {
    return static_cast<std::uint32_t>(__builtin_clzll(w));
}

CPS_HUFFMAN_ALWAYS_INLINE void Refill(std::uint64_t& w, const std::uint8_t*& p) {
    const std::uint32_t used = UsedBits(w);
    p += used >> 3;
    std::uint64_t raw;
    std::memcpy(&raw, p, 8);
    w = (raw | kMarker) >> (used & 7u);
}

// A reader at bit `pos`: its first refill loads the bytes there.
CPS_HUFFMAN_ALWAYS_INLINE void StartReader(const std::uint8_t* src, std::uint64_t pos,
                                           std::uint64_t& w, const std::uint8_t*& p) {
    p = src + (pos >> 3);
    w = kMarker >> (pos & 7u);
}

CPS_HUFFMAN_ALWAYS_INLINE std::uint64_t PositionOf(const std::uint8_t* src, const std::uint8_t* p,
                                                   std::uint64_t w) {
    return static_cast<std::uint64_t>(p - src) * 8 + UsedBits(w);
}

// An escape: the code of the full window from the two-level tables, or, where no leaf
// matches, an entry of length 0 that holds the reader where it is, with `stuck` set.
CPS_HUFFMAN_ALWAYS_INLINE TLaneEntry LongEntry(const TDecodeTables& t, std::uint64_t w,
                                               bool& stuck) {
    const TDecodeEntry one = t.Lookup(static_cast<std::uint32_t>(w & 0xFFFFu));
    const std::uint32_t length = (one >> 8) & 0xFFu;
    if (length == 0) {
        stuck = true;
        return 0;
    }
    return static_cast<TLaneEntry>(length | (one & 0xFFu) << 8);
}

// One code, its byte to *out. A refill holds K codes of at most B bits; an escape's longer
// code is read after a refill of its own and followed by another, so that the codes after it
// have their bits too.
template <bool Escapes, class TPointer>
CPS_HUFFMAN_ALWAYS_INLINE void OneCode(const TLaneEntry* table, std::uint32_t mask,
                                       const TDecodeTables& t, std::uint64_t& w, TPointer& p,
                                       std::uint8_t* out, bool& stuck) {
    TLaneEntry e = table[w & mask];
    if (Escapes && __builtin_expect((e & kLaneEscape) != 0, 0)) {
        const std::uint8_t* q = p;
        Refill(w, q);
        e = LongEntry(t, w, stuck);
        *out = static_cast<std::uint8_t>(e >> 8);
        w >>= (e & 63u);
        Refill(w, q);
        p = q;
        return;
    }
    *out = static_cast<std::uint8_t>(e >> 8);
    w >>= (e & 63u);
}

// K codes after a refill, their bytes to out[0..K).
template <int K, bool Escapes>
CPS_HUFFMAN_ALWAYS_INLINE void Codes(const TLaneEntry* table, std::uint32_t mask,
                                     const TDecodeTables& t, std::uint64_t& w,
                                     const std::uint8_t*& p, std::uint8_t* out, bool& stuck) {
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) OneCode<Escapes>(table, mask, t, w, p, out + k, stuck);
}

// Speculative lanes. One reader is a chain of dependent steps (load an entry, shift the
// window by it, load the next), so it leaves most of the processor idle. A round therefore
// cuts the code bits ahead into kLanes segments of L bits and decodes them at once,
// interleaved: lane 0 from the exact position, lane k from bit S_k = pos + k x L as if a code
// began there, each to the first of its code boundaries at or past its segment's end. Prefix
// codes fall back into step: after a while the guessed boundaries of lane k are those of the
// exact decoding. The merge finds where: it walks the exact decoding on from lane k-1's end
// and lane k's boundaries again from S_k, one code at a time, always the one behind, until
// both stand on the same bit; from there on lane k's bytes are the exact ones, since decoding
// depends on nothing but the position. Where lane k's walk reaches its segment's end first,
// the exact walk has decoded that far itself and goes on to lane k+1. Every byte kept was thus
// decoded from an exact position by the lookups above, so the output, and the point of a
// failure, are those of one reader.
//
// All lanes write at the same output count (they decode K codes per refill in step), each into
// its own stretch of kLaneStride bytes of one scratch buffer, so that one pointer and constant
// offsets address them all.
constexpr std::uint64_t kMinLaneBits = std::uint64_t{1} << 9;
// Beyond a round's last segment: a code's overshoot and the 64-bit loads.
constexpr std::uint64_t kLaneMargin = 256;

struct TLaneRound {
    std::uint64_t Start[kLanes];
    std::uint64_t End[kLanes];
    std::uint64_t Hard[kLanes]; // no lane reads past its Hard end
    std::uint64_t Pos[kLanes];  // where each lane stopped: the first boundary at or past End
    std::size_t Count[kLanes];  // the bytes it wrote
    bool Stuck = false;         // a lane met a window without a leaf: the round is not used
};

// The lane table, by its fixed address where it has one (there lane.Entries points to it).
CPS_HUFFMAN_ALWAYS_INLINE const TLaneEntry* LookupTable(const TLaneTable& lane) {
#ifdef __EMSCRIPTEN__
    static_cast<void>(lane);
    return gLaneTable;
#else
    return lane.Entries;
#endif
}

// One round: every lane from Start to the first code boundary at or past End, bytes to
// scratch + k x kLaneStride.
template <int K, bool Escapes>
CPS_HUFFMAN_ALWAYS_INLINE void LaneRoundBody(const TLaneTable& lane, const TDecodeTables& t,
                                             const std::uint8_t* src, std::uint8_t* scratch,
                                             TLaneRound& round) {
    const TLaneEntry* table = LookupTable(lane);
    const std::uint32_t mask = lane.Mask;
    const std::uint64_t groupBits = static_cast<std::uint64_t>(K) * lane.MaxLength;
    bool stuck = false;
    std::uint64_t w[kLanes];
    const std::uint8_t* p[kLanes];
    for (int k = 0; k < kLanes; ++k) StartReader(src, round.Start[k], w[k], p[k]);
    // All lanes at once, in batches of groups that no lane can take past its End. The lanes
    // live in scalars: the arrays' elements could be aliased by the byte stores.
    static_assert(kLanes == 8, "the interleaved loop has eight lanes");
    std::uint64_t w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3], w4 = w[4], w5 = w[5], w6 = w[6],
                  w7 = w[7];
    // The byte pointers wait in memory, loaded and stored around each refill: kept in
    // registers with the windows they would not fit, and what the compiler spills instead
    // it adds to in memory and loads back, which puts a store and a load into the window's
    // chain of dependent steps.
    const std::uint8_t* volatile pv[kLanes] = {p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]};
    // A lane within one group of its End is set aside (its reader and count saved) and
    // finished alone afterwards; it goes on decoding with the others meanwhile, into the next
    // segment, up to its Hard end, since the loop serves all lanes or none. Its bytes there
    // are never used. Without that, the lane with the densest codes would stop the others
    // short of their ends.
    std::uint64_t savedW[kLanes];
    const std::uint8_t* savedP[kLanes];
    std::size_t savedCount[kLanes];
    unsigned running = (1u << kLanes) - 1;
    std::size_t count = 0;
    while (!stuck) {
        std::uint64_t room = ~std::uint64_t{0}, hard = ~std::uint64_t{0};
#define CPS_HUFFMAN_ROOM(k)                                                                        \
    do {                                                                                           \
        const std::uint64_t at = PositionOf(src, pv[k], w##k);                                     \
        hard = std::min(hard, at < round.Hard[k] ? round.Hard[k] - at : 0);                        \
        if (running & (1u << (k))) {                                                               \
            const std::uint64_t left = at < round.End[k] ? round.End[k] - at : 0;                  \
            if (left < groupBits) {                                                                \
                savedW[k] = w##k, savedP[k] = pv[k], savedCount[k] = count;                        \
                running &= ~(1u << (k));                                                           \
            } else {                                                                               \
                room = std::min(room, left);                                                       \
            }                                                                                      \
        }                                                                                          \
    } while (0)
        CPS_HUFFMAN_ROOM(0);
        CPS_HUFFMAN_ROOM(1);
        CPS_HUFFMAN_ROOM(2);
        CPS_HUFFMAN_ROOM(3);
        CPS_HUFFMAN_ROOM(4);
        CPS_HUFFMAN_ROOM(5);
        CPS_HUFFMAN_ROOM(6);
        CPS_HUFFMAN_ROOM(7);
#undef CPS_HUFFMAN_ROOM
        if (running == 0) break;
        std::uint64_t groups = std::min<std::uint64_t>(std::min(room, hard) / groupBits,
                                                       (kLaneStride - 8 - count) / K);
        if (groups == 0) break;
        std::uint8_t* out = scratch + count;
        count += static_cast<std::size_t>(groups) * K;
        // Code by code across the lanes, so that the processor finds the lanes' independent
        // steps side by side rather than one lane's whole dependent chain after another.
        do {
#define CPS_HUFFMAN_REFILL(k)                                                                      \
    do {                                                                                           \
        const std::uint8_t* pk = pv[k];                                                            \
        Refill(w##k, pk);                                                                          \
        pv[k] = pk;                                                                                \
    } while (0)
            CPS_HUFFMAN_REFILL(0);
            CPS_HUFFMAN_REFILL(1);
            CPS_HUFFMAN_REFILL(2);
            CPS_HUFFMAN_REFILL(3);
            CPS_HUFFMAN_REFILL(4);
            CPS_HUFFMAN_REFILL(5);
            CPS_HUFFMAN_REFILL(6);
            CPS_HUFFMAN_REFILL(7);
#undef CPS_HUFFMAN_REFILL
#pragma GCC unroll 8
            for (int i = 0; i < K; ++i) {
#define CPS_HUFFMAN_LANE(k)                                                                        \
    OneCode<Escapes>(table, mask, t, w##k, pv[k], out + (k)*kLaneStride + i, stuck)
                CPS_HUFFMAN_LANE(0);
                CPS_HUFFMAN_LANE(1);
                CPS_HUFFMAN_LANE(2);
                CPS_HUFFMAN_LANE(3);
                CPS_HUFFMAN_LANE(4);
                CPS_HUFFMAN_LANE(5);
                CPS_HUFFMAN_LANE(6);
                CPS_HUFFMAN_LANE(7);
#undef CPS_HUFFMAN_LANE
            }
            out += K;
        } while (--groups != 0);
    }
    w[0] = w0, w[1] = w1, w[2] = w2, w[3] = w3, w[4] = w4, w[5] = w5, w[6] = w6, w[7] = w7;
    for (int k = 0; k < kLanes; ++k) p[k] = pv[k];
    for (int k = 0; k < kLanes; ++k)
        if (running & (1u << k)) savedW[k] = w[k], savedP[k] = p[k], savedCount[k] = count;
    // Each lane on from where it was set aside to its End, one code at a time.
    for (int k = 0; k < kLanes; ++k) {
        std::uint64_t wk = savedW[k];
        const std::uint8_t* pk = savedP[k];
        std::uint8_t* out = scratch + static_cast<std::size_t>(k) * kLaneStride;
        std::size_t n = savedCount[k];
        while (!stuck && PositionOf(src, pk, wk) < round.End[k]) {
            Refill(wk, pk);
            Codes<1, Escapes>(table, mask, t, wk, pk, out + n, stuck);
            ++n;
        }
        round.Pos[k] = PositionOf(src, pk, wk);
        round.Count[k] = n;
    }
    round.Stuck = stuck;
}

// One reader from pos while a refill's codes stay below fastLimit - 64 and the output has
// room, bytes straight to dst. A window without a leaf puts the reader back to where its last
// batch began, for the general loop to decode up to it and report it at the same point with
// the same output.
template <int K, bool Escapes>
CPS_HUFFMAN_ALWAYS_INLINE void LaneRunBody(const TLaneTable& lane, const TDecodeTables& t,
                                           const std::uint8_t* src, std::uint64_t fastLimit,
                                           std::uint64_t& posInOut, std::uint8_t* dst,
                                           std::int64_t& doneInOut, std::int64_t capacity) {
    const TLaneEntry* table = LookupTable(lane);
    const std::uint32_t mask = lane.Mask;
    const std::uint64_t groupBits = static_cast<std::uint64_t>(K) * lane.MaxLength;
    bool stuck = false;
    std::uint64_t w;
    const std::uint8_t* p;
    StartReader(src, posInOut, w, p);
    std::int64_t done = doneInOut;
    for (;;) {
        const std::uint64_t at = PositionOf(src, p, w);
        if (at + 64 + groupBits > fastLimit || done + 8 + K > capacity) break;
        std::uint64_t groups = std::min<std::uint64_t>(
            (fastLimit - 64 - at) / groupBits, static_cast<std::uint64_t>(capacity - done - 8) / K);
        const std::uint64_t savedW = w;
        const std::uint8_t* const savedP = p;
        std::uint8_t* out = dst + done;
        const std::int64_t batch = static_cast<std::int64_t>(groups) * K;
        do {
            Refill(w, p);
            Codes<K, Escapes>(table, mask, t, w, p, out, stuck);
            out += K;
        } while (--groups != 0);
        if (stuck) {
            w = savedW;
            p = savedP;
            break;
        }
        done += batch;
    }
    posInOut = PositionOf(src, p, w);
    doneInOut = done;
}

using TLaneRoundFn = void (*)(const TLaneTable&, const TDecodeTables&, const std::uint8_t*,
                              std::uint8_t*, TLaneRound&);
using TLaneRunFn = void (*)(const TLaneTable&, const TDecodeTables&, const std::uint8_t*,
                            std::uint64_t, std::uint64_t&, std::uint8_t*, std::int64_t&,
                            std::int64_t);

// Each body twice: for any x86-64 (or other) processor, and for those with BMI1/BMI2/LZCNT,
// where the shifts take their count from any register and the leading-zero count is one step.
template <int K, bool Escapes>
void LaneRound(const TLaneTable& lane, const TDecodeTables& t, const std::uint8_t* src,
               std::uint8_t* scratch, TLaneRound& round) {
    LaneRoundBody<K, Escapes>(lane, t, src, scratch, round);
}

template <int K, bool Escapes>
void LaneRun(const TLaneTable& lane, const TDecodeTables& t, const std::uint8_t* src,
             std::uint64_t fastLimit, std::uint64_t& pos, std::uint8_t* dst, std::int64_t& done,
             std::int64_t capacity) {
    LaneRunBody<K, Escapes>(lane, t, src, fastLimit, pos, dst, done, capacity);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define CPS_HUFFMAN_BMI2 1
template <int K, bool Escapes>
__attribute__((target("bmi,bmi2,lzcnt"))) void
LaneRoundBmi2(const TLaneTable& lane, const TDecodeTables& t, const std::uint8_t* src,
              std::uint8_t* scratch, TLaneRound& round) {
    LaneRoundBody<K, Escapes>(lane, t, src, scratch, round);
}

template <int K, bool Escapes>
__attribute__((target("bmi,bmi2,lzcnt"))) void
LaneRunBmi2(const TLaneTable& lane, const TDecodeTables& t, const std::uint8_t* src,
            std::uint64_t fastLimit, std::uint64_t& pos, std::uint8_t* dst, std::int64_t& done,
            std::int64_t capacity) {
    LaneRunBody<K, Escapes>(lane, t, src, fastLimit, pos, dst, done, capacity);
}

#endif

struct TLaneFns {
    TLaneRoundFn Round = nullptr;
    TLaneRunFn Run = nullptr;
};

// The loops of one build (plain or BMI2), by codes per refill.
struct TPlainLoops {
    template <int K, bool Escapes> static TLaneFns Fns() {
        return {&LaneRound<K, Escapes>, &LaneRun<K, Escapes>};
    }
};

#ifdef CPS_HUFFMAN_BMI2
struct TBmi2Loops {
    template <int K, bool Escapes> static TLaneFns Fns() {
        return {&LaneRoundBmi2<K, Escapes>, &LaneRunBmi2<K, Escapes>};
    }
};
#endif

template <class TLoops> TLaneFns FnsOf(const TLaneTable& lane) {
    const bool e = lane.Escapes;
    switch (lane.PerRefill) {
    case 4:
        return e ? TLoops::template Fns<4, true>() : TLoops::template Fns<4, false>();
    case 5:
        return e ? TLoops::template Fns<5, true>() : TLoops::template Fns<5, false>();
    default:
        return e ? TLoops::template Fns<6, true>() : TLoops::template Fns<6, false>();
    }
}

std::atomic<bool> forcePlainLanes{false};

TLaneFns LaneFnsFor(const TLaneTable& lane) {
#ifdef CPS_HUFFMAN_BMI2
    if (HaveBmi2() && !forcePlainLanes.load(std::memory_order_relaxed))
        return FnsOf<TBmi2Loops>(lane);
#endif
    return FnsOf<TPlainLoops>(lane);
}

// The code at bit pos by the two-level tables (the window is whole: pos stays within the
// lanes' margin): its entry, length 0 where no leaf matches.
TDecodeEntry CodeAt(const TDecodeTables& t, const std::uint8_t* src, std::uint64_t pos) {
    std::uint64_t w;
    std::memcpy(&w, src + (pos >> 3), 8);
    return t.Lookup(static_cast<std::uint32_t>((w >> (pos & 7)) & 0xFFFFu));
}

// Runs rounds while the code bits and the output's room allow; leaves pos and done exact.
// False when a round met a window without a leaf: the rest is left to one reader.
bool DecodeInLanes(const TLaneTable& lane, const TDecodeTables& t, TLaneRoundFn roundFn,
                   std::uint8_t* scratch, const std::uint8_t* src, std::uint64_t fastLimit,
                   std::uint64_t& pos, std::uint8_t* dst, std::int64_t& done,
                   std::int64_t capacity) {
    TLaneRound round;
    const std::uint64_t minLength = lane.MinLength;
    for (;;) {
        if (pos + kLaneMargin >= fastLimit) return true;
        // Every lane's bytes fit its stretch, and all bytes of a round the output's room: a
        // lane writes one byte per at least MinLength bits it decodes, and the codes of a
        // round lie between pos and the last lane's end plus one code.
        const std::int64_t room = capacity - done - 64;
        if (room <= 0) return true;
        const std::uint64_t fitsRoom = static_cast<std::uint64_t>(room) * minLength / kLanes;
        const std::uint64_t fitsStride = (kLaneStride - 64) * minLength;
        // One segment more than lanes: the last lane's Hard end lies a segment past its End.
        const std::uint64_t L =
            std::min({(fastLimit - kLaneMargin - pos) / (kLanes + 1), fitsRoom, fitsStride}) -
            kMaxCodeLength;
        if (L < kMinLaneBits || L > fitsStride) return true;
        for (int k = 0; k < kLanes; ++k) {
            round.Start[k] = pos + static_cast<std::uint64_t>(k) * L;
            round.End[k] = round.Start[k] + L;
            round.Hard[k] = round.End[k] + L;
        }
        roundFn(lane, t, src, scratch, round);
        if (round.Stuck) return false;

        // The merge, lane by lane from the exact one.
        for (int k = 0; k < kLanes; ++k) {
            std::size_t from = 0;
            if (k > 0) {
                std::uint64_t guess = round.Start[k]; // lane k's walk
                bool inStep = true;
                while (guess != pos) {
                    if (guess < pos) {
                        const std::uint32_t length = (CodeAt(t, src, guess) >> 8) & 0xFFu;
                        if (length == 0 || guess >= round.End[k]) {
                            inStep = false;
                            break;
                        }
                        guess += length;
                        ++from;
                    } else {
                        const TDecodeEntry one = CodeAt(t, src, pos);
                        const std::uint32_t length = (one >> 8) & 0xFFu;
                        if (length == 0 || done >= capacity) return true;
                        dst[done++] = static_cast<std::uint8_t>(one);
                        pos += length;
                    }
                }
                if (!inStep) continue; // the exact walk has come this far itself
            }
            const std::size_t count = round.Count[k] - from;
            if (static_cast<std::int64_t>(count) > capacity - done) return true;
            std::memcpy(dst + done, scratch + static_cast<std::size_t>(k) * kLaneStride + from,
                        count);
            done += static_cast<std::int64_t>(count);
            pos = round.Pos[k];
        }
    }
}

} // namespace

std::int32_t THuffman::DecodeData() {
    TBitStream& in = *InStream_;
    in.Seek(0, 0);
    const std::uint32_t field = in.ReadValue(32);
    const std::uint32_t extraBits = in.ReadValue(3);
    const std::int64_t width = in.ReadValue(5);
    const std::uint64_t totalBits = std::uint64_t{field >> 2} * 8 + extraBits;
    const std::int64_t dataStart = std::int64_t{NodeCount_} + 6 + 2 * width;

    TBitStream& out = *OutStream_;
    out.ClearKeeping(kKeptStreamBytes);
    out.SetBitPosition(0);

    TDecodeTables tables;
    BuildDecodeTables(Nodes_, NodeCount_, tables);
    TLaneBuffers buffers;
    TLaneTable lane;
    BuildLaneTable(Nodes_, NodeCount_, totalBits, buffers, lane);
    const TLaneFns fns = lane.Entries == nullptr ? TLaneFns{} : LaneFnsFor(lane);
    bool lanesOn = true;
    const std::int64_t inSize = in.Size();
    const std::uint8_t* src = inSize > dataStart ? in.Memory() + dataStart : nullptr;
    const std::int64_t srcBytes = inSize > dataStart ? inSize - dataStart : 0;
    const std::uint64_t fastLimit =
        std::min<std::uint64_t>(totalBits, static_cast<std::uint64_t>(srcBytes) * 8);

    // The output grows geometrically with what is actually decoded, never from the header's
    // claim alone, up to the caller's limit; no encoder writes a stream that decodes to more
    // than DataBytes can describe either, so such a stream is refused rather than grown
    // without end. Its first size is what the code bits at hand make with the code's mean
    // length (no more than they can make at all), so that the lanes' rounds seldom wait for it.
    const std::int64_t limit = std::min(MaxDataBytes_, DecodeLimit_);
    std::int64_t firstCapacity = 65536;
    if (lane.Entries != nullptr) {
        const double bits = static_cast<double>(fastLimit);
        const double expected = bits / lane.MeanLength * 1.03 + 4096;
        const double most = bits / lane.MinLength + 64;
        firstCapacity = static_cast<std::int64_t>(std::min(most, std::max(65536.0, expected)));
    }
    std::int64_t done = 0;
    std::int64_t capacity = 0;
    std::uint64_t pos = 0;
    for (;;) {
        // An observer cuts the runs to kProgressStep output bytes; such a cut is no full output.
        const std::int64_t stop =
            Observer_ != nullptr ? std::min(capacity, done + kProgressStep) : capacity;
        if (fns.Run != nullptr && src != nullptr) {
            if (lanesOn &&
                fastLimit - std::min(fastLimit, pos) >= (kLanes + 1) * kMinLaneBits + kLaneMargin)
                lanesOn = DecodeInLanes(lane, tables, fns.Round, buffers.Scratch(), src, fastLimit,
                                        pos, out.Memory(), done, stop);
            fns.Run(lane, tables, src, fastLimit, pos, out.Memory(), done, stop);
        }
        const TRunEnd end =
            DecodeRun(tables, src, srcBytes, totalBits, fastLimit, pos, out.Memory(), done, stop);
        if (end == TRunEnd::OutputFull) {
            CheckProgress(Observer_, dataStart + static_cast<std::int64_t>(pos / 8), inSize);
            if (done < capacity) continue;
        }
        if (end == TRunEnd::Done && done <= limit) break;
        if (end == TRunEnd::NoMatch || capacity > limit) {
            out.SetSize(std::min(done, limit));
            out.SetPosition(out.Size());
            // Past the caller's limit it is EDecodeLimit; past what the format can describe,
            // the plain data error it always was.
            if (end == TRunEnd::NoMatch || limit == MaxDataBytes_) RaiseDataError(kCanNotDecode);
            RaiseDecodeLimit();
        }
        // Room for what is decoded so far plus as much again; one byte over the limit is
        // enough to see a stream exceed it.
        capacity = std::min<std::int64_t>(std::max(capacity * 2, firstCapacity), limit + 1);
        out.SetSize(capacity);
    }
    out.SetSize(done);
    out.SetPosition(done);
    return static_cast<std::int32_t>(done);
}

void ForcePlainHuffmanLanes(bool force) {
    forcePlainLanes.store(force, std::memory_order_relaxed);
}

std::int32_t THuffman::Decode() {
    const std::uint32_t start = GetTickCount();
    ElapsedTime_ = start;
    std::int32_t result = 0;
    switch (CheckHeader()) {
    case 0:
        result = DecodeStored();
        break;
    case 1:
        ReadCodeTable();
        result = DecodeData();
        break;
    default:
        RaiseDataError(kNotHuffmanData);
    }
    ElapsedTime_ = GetTickCount() - start;
    return result;
}

std::int32_t THuffman::DecodeStored() {
    TBitStream& out = *OutStream_;
    out.ClearKeeping(kKeptStreamBytes);
    out.SetBitPosition(0);
    TBitStream& in = *InStream_;
    in.Seek(0, 0);
    const std::int64_t n = in.ReadValue(32) >> 2;
    if (in.Size() != n + 4) RaiseDataError(kNotHuffmanData);
    if (n > DecodeLimit_) RaiseDecodeLimit();
    if (n > 0) out.Write(in.Memory() + 4, n);
    in.Seek(n + 4, 0);
    return static_cast<std::int32_t>(n);
}

std::int32_t THuffman::BuildCodes() {
    const std::uint32_t start = GetTickCount();
    ElapsedTime_ = start;
    const std::int32_t result = ReadFrequencies();
    BuildTree();
    AssignCodes();
    OutStream_->Clear();
    OutStream_->SetBitPosition(0);
    ElapsedTime_ = GetTickCount() - start;
    return result;
}

void THuffman::SwapStreams() {
    InStream_->SwapContents(*OutStream_);
    InStream_->Seek(0, 0);
    OutStream_->Seek(0, 0);
}

void THuffman::Clear() {
    OptimizedNodeList_.clear();
    InitialNodeList_.clear();
    WorkList_.clear();
    Nodes_.clear();
    NodeCount_ = 0;
    OutStream_->ClearKeeping(kKeptStreamBytes);
    OutStream_->SetBitPosition(0);
    InStream_->ClearKeeping(kKeptStreamBytes);
    InStream_->SetBitPosition(0);
}

} // namespace cps
