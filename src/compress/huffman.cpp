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
// writes): up to three codes per lookup of 11 to 13 bits (BuildMultiTable), four lookups per
// load, and four stretches of the stream decoded at once from guessed starts, each kept from
// where it falls into step with the exact decoding (DecodeInLanes), which hides the latency of
// the lookups' dependent chain. All give the bytes, and the errors at the same point with the
// same partial output, of the literal per-code rules, which tests/reference keeps as the
// oracle. Per stream, two-level tables cost about 2^11 stores and the multi-code table 2^B.
//
// Limits. DataBytes is 30 bits wide: inputs, and coded data, of 2^30 bytes or more cannot be
// described, and are refused with kInputTooLarge (or stored, when only the coded data is too
// big and the stored form is allowed) rather than written with a wrapped field.
#include "cps/huffman.h"

#include "cps/errors.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace cps {

namespace {

constexpr int kMaxCodeLength = 16;
constexpr std::uint32_t kKraftFull = 1u << kMaxCodeLength;
constexpr std::int64_t kMaxSymbols = 256;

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
    for (std::int32_t i = 0; i < symbolCount; ++i) {
        THuffmanNode& leaf = Nodes_[static_cast<std::size_t>(i)];
        leaf.Index = i;
        leaf.Data = static_cast<std::uint8_t>(in.ReadValue(8));
    }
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
    for (std::int32_t i = 0; i < n && i < static_cast<std::int32_t>(nodes.size()); ++i) {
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

// ---- the multi-code table ------------------------------------------------------------------
//
// When the leaves form a prefix-free code of lengths 1..16 (every stream the encoder writes,
// and most damaged ones), a window's first matching leaf is its only matching leaf, and it is
// fixed by the window's first BitLength bits alone. Then one lookup of the next B bits (B is
// kMultiMinBits..kMultiMaxBits, more for longer streams, where a larger table pays for its
// building) gives every code that lies wholly inside them, up to three, exactly as that many
// steps of the literal rule would:
//
//     entry:  bits 31..8   the bytes, the first in bits 15..8
//             bits 7..6    codes it gives, 1..3; 0 (the whole entry 0): escape -- the first
//                          code is longer than B bits, or no leaf matches; the two-level
//                          tables answer for the full 16-bit window
//             bits 5..0    bits the codes use together (at most B)
//
// The used bits sit at the bottom so that the shift of the bit window can take the entry as
// its count directly (the window's chain of dependent steps is the loop's speed limit). The
// bytes are stored as one 4-byte word and the output pointer moves by the count, so the fast
// loop keeps a few bytes of slack at the end of its output.
using TMultiEntry = std::uint32_t;
constexpr int kMultiMinBits = 11;
constexpr int kMultiMaxBits = 13;
constexpr int kMultiCountShift = 6;
constexpr int kMultiBytesShift = 8;
// Four lookups per 64-bit load (at least 57 valid bits): three entries and an escape's 16 bits.
static_assert(3 * kMultiMaxBits + kMaxCodeLength <= 57, "four lookups fit one load");
static_assert(kMultiMaxBits < 64, "the used bits fit bits 5..0, the shift's own count bits");

struct TMultiTable {
    std::vector<TMultiEntry> Entries; // empty: the code is not prefix-free
    std::uint32_t Mask = 0;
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
        std::uint32_t code = 0; // the pattern reversed: the code, first bit most significant
        for (std::int32_t b = 0; b < l; ++b) code |= ((pattern >> b) & 1u) << (l - 1 - b);
        const std::uint32_t start = code << (kMaxCodeLength - l);
        if (start < end) return false;
        end = start + (1u << (kMaxCodeLength - l));
    }
    return true;
}

// The multi-code table of a prefix-free code with `bits`-bit lookups. single[y] holds the one
// leaf fixed by the low `bits` bits y (Data | length << 8, or 0); a later code of an entry is
// taken only when its length fits the bits still known, so no entry guesses at later bits.
void BuildMultiTable(const std::vector<THuffmanNode>& nodes, std::int32_t n, int bits,
                     TMultiTable& multi) {
    const std::uint32_t size = 1u << bits;
    std::vector<std::uint32_t> single(size, 0);
    for (std::int32_t i = 0; i < n && i < static_cast<std::int32_t>(nodes.size()); ++i) {
        const THuffmanNode& leaf = nodes[static_cast<std::size_t>(i)];
        const std::int32_t l = leaf.BitLength;
        if (l < 1 || l > bits) continue;
        for (std::uint32_t y = static_cast<std::uint32_t>(leaf.BitPattern); y < size; y += 1u << l)
            single[y] = leaf.Data | static_cast<std::uint32_t>(l) << 8;
    }
    multi.Entries.resize(size);
    multi.Mask = size - 1;
    const std::uint32_t limit = static_cast<std::uint32_t>(bits);
    for (std::uint32_t y = 0; y < size; ++y) {
        std::uint32_t bytes = 0, used = 0, count = 0;
        while (count < 3) {
            const std::uint32_t e = single[y >> used];
            const std::uint32_t l = e >> 8;
            if (l == 0 || used + l > limit) break;
            bytes |= (e & 0xFFu) << (8 * count);
            used += l;
            ++count;
        }
        multi.Entries[y] =
            count == 0 ? 0 : bytes << kMultiBytesShift | count << kMultiCountShift | used;
    }
}

// ---- the fast loops over a prefix-free code -----------------------------------------------
//
// A lane is a position in the code bits and an output pointer. One step of a lane makes one
// unaligned 64-bit load at pos (shifted by pos mod 8 it holds at least 57 valid bits) and serves
// four lookups from it, or fewer up to an escape. Each lookup is equal to as many steps of the
// literal rule as it gives codes; an escape is one step, answered by the two-level tables from
// the whole 16-bit window. The caller keeps pos + 64 <= fastLimit (every window whole below
// TotalBits and inside the code data) and 16 bytes of output slack. False, with pos and out
// left at it, when a window matches no leaf.
#define CPS_HUFFMAN_ALWAYS_INLINE inline __attribute__((always_inline))

CPS_HUFFMAN_ALWAYS_INLINE bool Escape(const TDecodeTables& t, std::uint64_t w, std::uint64_t& pos,
                                      std::uint8_t*& out) {
    const TDecodeEntry one = t.Lookup(static_cast<std::uint32_t>(w & 0xFFFFu));
    const unsigned length = (one >> 8) & 0xFFu;
    if (length == 0) return false;
    *out++ = static_cast<std::uint8_t>(one);
    pos += length;
    return true;
}

// An entry's codes: their bytes to out (one 4-byte store), their bits added to pos.
CPS_HUFFMAN_ALWAYS_INLINE void TakeEntry(TMultiEntry e, std::uint64_t& pos, std::uint8_t*& out) {
    const std::uint32_t bytes = e >> kMultiBytesShift;
    std::memcpy(out, &bytes, 4);
    out += (e >> kMultiCountShift) & 3u;
    pos += e & 63u;
}

CPS_HUFFMAN_ALWAYS_INLINE bool LaneStep(const TMultiEntry* table, std::uint32_t mask,
                                        const TDecodeTables& t, const std::uint8_t* src,
                                        std::uint64_t& pos, std::uint8_t*& out) {
    std::uint64_t w;
    std::memcpy(&w, src + (pos >> 3), 8);
    w >>= (pos & 7);
    for (int i = 0; i < 4; ++i) {
        const TMultiEntry e = table[w & mask];
        if (e == 0) return Escape(t, w, pos, out); // the next step reloads at the new pos
        TakeEntry(e, pos, out);
        w >>= (e & 63u);
    }
    return true;
}

// One lookup from a fresh load: the speculative lanes' first steps, whose every boundary is
// recorded.
CPS_HUFFMAN_ALWAYS_INLINE bool LaneLookup(const TMultiEntry* table, std::uint32_t mask,
                                          const TDecodeTables& t, const std::uint8_t* src,
                                          std::uint64_t& pos, std::uint8_t*& out) {
    std::uint64_t w;
    std::memcpy(&w, src + (pos >> 3), 8);
    w >>= (pos & 7);
    const TMultiEntry e = table[w & mask];
    if (e == 0) return Escape(t, w, pos, out);
    TakeEntry(e, pos, out);
    return true;
}

// One lane from pos while pos + 64 <= fastLimit and 16 bytes of slack are left below the
// capacity. Stops where the general loop must go on: near the end, near a full output, or at
// a window without a leaf (left for the general loop to report, at the same pos and with the
// same output).
void DecodeMultiRun(const TMultiTable& multi, const TDecodeTables& t, const std::uint8_t* src,
                    std::uint64_t fastLimit, std::uint64_t& posInOut, std::uint8_t* dst,
                    std::int64_t& doneInOut, std::int64_t capacity) {
    if (doneInOut + 16 > capacity) return;
    // Locals, not the references: the byte stores could otherwise alias them and force them
    // through memory on every step.
    const TMultiEntry* table = multi.Entries.data();
    const std::uint32_t mask = multi.Mask;
    std::uint64_t pos = posInOut;
    std::uint8_t* out = dst + doneInOut;
    std::uint8_t* const outLimit = dst + capacity - 16;
    while (pos + 64 <= fastLimit && out <= outLimit && LaneStep(table, mask, t, src, pos, out)) {
    }
    posInOut = pos;
    doneInOut = out - dst;
}

// Speculative lanes. One lane is a chain of dependent steps (load an entry, shift the window
// by it, load the next), so it leaves most of the processor idle. A round therefore cuts the
// code bits ahead into kLanes segments of L bits and decodes them at once, interleaved: lane 0
// from the exact position, lane k from bit S_k = pos + k x L as if a code began there. Prefix
// codes fall back into step after a few codes, so lane k soon passes through the code
// boundaries of the exact decoding; it records its first kSyncLookups boundaries (position and
// output count) to show where. After the round the exact decoding goes on from lane k-1's end
// one code at a time until it stands on one of lane k's recorded boundaries, and from there on
// lane k's bytes are the exact ones: decoding depends on nothing but the position. If no
// boundary is met (or a lane stopped early), the round ends at the last exact state, and
// nothing but time is lost. Every byte kept was thus decoded from an exact position by the
// lookups above, so the output, and the point of a failure, are those of one lane.
constexpr int kLanes = 4;
constexpr std::uint64_t kMaxLaneBits = std::uint64_t{1} << 16;
constexpr std::uint64_t kMinLaneBits = std::uint64_t{1} << 12;
constexpr int kSyncLookups = 64;
// Beyond a round's last segment: the last lane's overshoot (4 lookups of <= 16 bits), the
// exact decoding's walk over recorded boundaries, and the 64-bit loads.
constexpr std::uint64_t kLaneMargin = kSyncLookups * kMaxCodeLength + 256;

struct TLaneBoundary {
    std::uint64_t Pos;
    std::size_t Out; // bytes the lane had written before it
};

struct TLaneScratch {
    std::vector<std::uint8_t> Bytes[kLanes];
    TLaneBoundary Sync[kLanes][kSyncLookups + 1];
    int SyncCount[kLanes] = {};
};

// Runs rounds while the code bits and the output's room allow; leaves pos and done exact.
void DecodeInLanes(const TMultiTable& multi, const TDecodeTables& t, const std::uint8_t* src,
                   std::uint64_t fastLimit, std::uint32_t minLength, std::uint64_t& pos,
                   std::uint8_t* dst, std::int64_t& done, std::int64_t capacity,
                   TLaneScratch& scratch) {
    const TMultiEntry* table = multi.Entries.data();
    const std::uint32_t mask = multi.Mask;
    for (;;) {
        if (pos + kLaneMargin >= fastLimit) return;
        // A lane writes at most one byte per minLength bits it decodes (plus a lookup's slack),
        // so segments are cut to fit the output's room as well as the code bits.
        const std::int64_t room = (capacity - done) / kLanes - 64;
        if (room <= 0) return;
        const std::uint64_t fitsRoom = static_cast<std::uint64_t>(room) * minLength;
        if (fitsRoom <= kLaneMargin) return;
        const std::uint64_t L = std::min(
            {kMaxLaneBits, (fastLimit - kLaneMargin - pos) / kLanes, fitsRoom - kLaneMargin});
        if (L < kMinLaneBits) return;
        const std::size_t laneBytes = static_cast<std::size_t>((L + kLaneMargin) / minLength) + 64;

        std::uint64_t p[kLanes], end[kLanes];
        std::uint8_t* o[kLanes];
        bool ok[kLanes];
        int lanes = kLanes;
        for (int k = 0; k < kLanes; ++k) {
            p[k] = pos + static_cast<std::uint64_t>(k) * L;
            end[k] = p[k] + L;
            ok[k] = true;
            if (k == 0) {
                o[k] = dst + done;
                continue;
            }
            std::vector<std::uint8_t>& bytes = scratch.Bytes[k];
            if (bytes.size() < laneBytes) bytes.resize(laneBytes);
            o[k] = bytes.data();
        }
        // The speculative lanes' recorded first steps; a lane that fails in them is dropped
        // with those after it.
        for (int k = 1; k < lanes; ++k) {
            int& n = scratch.SyncCount[k];
            n = 0;
            std::uint8_t* base = scratch.Bytes[k].data();
            for (; n < kSyncLookups; ++n) {
                scratch.Sync[k][n] = {p[k], static_cast<std::size_t>(o[k] - base)};
                if (!LaneLookup(table, mask, t, src, p[k], o[k])) break;
            }
            if (n < kSyncLookups) {
                lanes = k;
                break;
            }
            scratch.Sync[k][n++] = {p[k], static_cast<std::size_t>(o[k] - base)};
        }
        // All lanes at once while every one of them has bits left, then each to its end. The
        // interleaved loop keeps its lanes in scalars: the arrays' elements could be aliased
        // by the byte stores and would go through memory on every step.
        static_assert(kLanes == 4, "the interleaved loop has four lanes");
        if (lanes == kLanes) {
            std::uint64_t p0 = p[0], p1 = p[1], p2 = p[2], p3 = p[3];
            std::uint8_t *o0 = o[0], *o1 = o[1], *o2 = o[2], *o3 = o[3];
            const std::uint64_t e0 = end[0], e1 = end[1], e2 = end[2], e3 = end[3];
            bool ok0 = true, ok1 = true, ok2 = true, ok3 = true;
            while (p0 < e0 && p1 < e1 && p2 < e2 && p3 < e3) {
                ok0 = LaneStep(table, mask, t, src, p0, o0);
                ok1 = LaneStep(table, mask, t, src, p1, o1);
                ok2 = LaneStep(table, mask, t, src, p2, o2);
                ok3 = LaneStep(table, mask, t, src, p3, o3);
                if (!(ok0 && ok1 && ok2 && ok3)) break;
            }
            p[0] = p0, p[1] = p1, p[2] = p2, p[3] = p3;
            o[0] = o0, o[1] = o1, o[2] = o2, o[3] = o3;
            ok[0] = ok0, ok[1] = ok1, ok[2] = ok2, ok[3] = ok3;
        }
        for (int k = 0; k < lanes; ++k) {
            std::uint64_t pk = p[k];
            std::uint8_t* ok_ = o[k];
            bool good = ok[k];
            while (good && pk < end[k]) good = LaneStep(table, mask, t, src, pk, ok_);
            p[k] = pk, o[k] = ok_, ok[k] = good;
        }

        // The merge, lane by lane from the exact one.
        pos = p[0];
        done = o[0] - dst;
        if (!ok[0]) return;
        for (int k = 1; k < lanes; ++k) {
            const TLaneBoundary* sync = scratch.Sync[k];
            const int n = scratch.SyncCount[k];
            int j = 0;
            for (;;) {
                while (j < n && sync[j].Pos < pos) ++j;
                if (j == n || sync[j].Pos == pos) break;
                // One exact code (the window is whole: pos stays within the margin).
                std::uint64_t w;
                std::memcpy(&w, src + (pos >> 3), 8);
                std::uint8_t* out = dst + done;
                if (!Escape(t, w >> (pos & 7), pos, out)) return;
                done = out - dst;
            }
            if (j == n) return; // lane k never fell into step within its record
            const std::uint8_t* from = scratch.Bytes[k].data() + sync[j].Out;
            const std::size_t count = static_cast<std::size_t>(o[k] - from);
            std::memcpy(dst + done, from, count);
            done += static_cast<std::int64_t>(count);
            pos = p[k];
            if (!ok[k]) return;
        }
        if (lanes < kLanes) return;
    }
}

// Lookup bits for a stream of `totalBits` code bits: the table costs about 2^B steps to build,
// so short streams (the blocks of the combined coder) keep it small.
int MultiBitsFor(std::uint64_t totalBits) {
    if (totalBits >= (std::uint64_t{1} << 21)) return kMultiMaxBits;
    if (totalBits >= (std::uint64_t{1} << 19)) return 12;
    return kMultiMinBits;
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
    TMultiTable multi;
    std::uint32_t minLength = kMaxCodeLength;
    if (IsPrefixFree(Nodes_, NodeCount_)) {
        BuildMultiTable(Nodes_, NodeCount_, MultiBitsFor(totalBits), multi);
        for (std::int32_t i = 0; i < NodeCount_; ++i) {
            const std::int32_t l = Nodes_[static_cast<std::size_t>(i)].BitLength;
            if (l >= 1) minLength = std::min(minLength, static_cast<std::uint32_t>(l));
        }
    }
    std::unique_ptr<TLaneScratch> lanes;
    const std::int64_t inSize = in.Size();
    const std::uint8_t* src = inSize > dataStart ? in.Memory() + dataStart : nullptr;
    const std::int64_t srcBytes = inSize > dataStart ? inSize - dataStart : 0;
    const std::uint64_t fastLimit =
        std::min<std::uint64_t>(totalBits, static_cast<std::uint64_t>(srcBytes) * 8);

    // The output grows geometrically with what is actually decoded, never from the header's
    // claim alone, up to the caller's limit; no encoder writes a stream that decodes to more
    // than DataBytes can describe either, so such a stream is refused rather than grown
    // without end.
    const std::int64_t limit = std::min(MaxDataBytes_, DecodeLimit_);
    std::int64_t done = 0;
    std::int64_t capacity = 0;
    std::uint64_t pos = 0;
    for (;;) {
        // An observer cuts the runs to kProgressStep output bytes; such a cut is no full output.
        const std::int64_t stop =
            Observer_ != nullptr ? std::min(capacity, done + kProgressStep) : capacity;
        if (!multi.Entries.empty()) {
            if (fastLimit - std::min(fastLimit, pos) >= kLanes * kMinLaneBits + kLaneMargin) {
                if (!lanes) lanes = std::make_unique<TLaneScratch>();
                DecodeInLanes(multi, tables, src, fastLimit, minLength, pos, out.Memory(), done,
                              stop, *lanes);
            }
            DecodeMultiRun(multi, tables, src, fastLimit, pos, out.Memory(), done, stop);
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
        capacity = std::min<std::int64_t>(std::max<std::int64_t>(capacity * 2, 65536), limit + 1);
        out.SetSize(capacity);
    }
    out.SetSize(done);
    out.SetPosition(done);
    return static_cast<std::int32_t>(done);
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
