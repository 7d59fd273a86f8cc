// Literal transcription of the Huffman stream's writing and reading rules (see the header).
// Deliberately slow and plain: no tables, no accumulators, one bit-stream call per field.
#include "reference/huffman_reference.h"

#include "cps/errors.h"

namespace cps::reference {

namespace {

// Seeks to an absolute byte and bit before each read, so callers may fetch header fields in
// whatever order they like, wherever the last read left the stream.
std::uint32_t ReadAt(TBitStream& s, std::int64_t byte, int bit, int count) {
    s.Seek(byte, bit);
    std::uint32_t v = 0;
    s.ReadBits(&v, count);
    return v;
}

// Takes the top `length` bits of a 16-bit left-aligned code and mirrors them, so that the code's
// first bit lands in bit 0. For 0xC000 and length 3 the shift by 13 gives 110, which is returned
// as 011, or 3. The mask drops whatever has carried past bit 15. `length` must be 1 to 16 for the
// shifts to be valid.
std::int32_t CanonicalSuffix(std::uint32_t leftAligned, std::int32_t length) {
    std::uint32_t code = (leftAligned >> (16 - length)) & ((1u << length) - 1);
    std::uint32_t reversed = 0;
    for (std::int32_t b = 0; b < length; ++b)
        if (code & (1u << b)) reversed |= 1u << (length - 1 - b);
    return static_cast<std::int32_t>(reversed);
}

} // namespace

// Writes the header with zeros where the bit total belongs, then the symbols, the 16 length counts
// and the codes, and finally goes back to fill in the total. An empty leaf list leaves `out`
// empty, without even a header.
std::int32_t HuffmanWriteCoded(const std::vector<THuffmanNode>& leaves, TBitStream& in,
                               TBitStream& out) {
    out.Clear();
    out.SetBitPosition(0);
    const std::int32_t n = static_cast<std::int32_t>(leaves.size());
    if (n == 0) return 0;
    std::int32_t count[17] = {};
    for (const THuffmanNode& leaf : leaves)
        if (leaf.BitLength >= 1 && leaf.BitLength <= 16) ++count[leaf.BitLength];
    std::int32_t largest = 0;
    for (int l = 1; l <= 16; ++l)
        if (count[l] > largest) largest = count[l];
    // One width serves all 16 counts, so it must fit the largest. With a largest count of 5, w is
    // 3 and the counts take 48 bits. Sixteen equal fields always fill 2 * w whole bytes, which
    // keeps the codes byte-aligned.
    const std::int32_t w = BitCount(static_cast<std::uint32_t>(largest));

    out.WriteValue(0, 32);
    out.WriteValue(0, 3);
    out.WriteValue(static_cast<std::uint32_t>(w), 5);
    // 256 does not fit in 8 bits, so it is stored as 0. The readers turn 0 back into 256.
    out.WriteValue(static_cast<std::uint32_t>(n == 256 ? 0 : n), 8);
    for (const THuffmanNode& leaf : leaves) out.WriteValue(leaf.Data, 8);
    for (int l = 1; l <= 16; ++l) out.WriteValue(static_cast<std::uint32_t>(count[l]), w);

    std::uint64_t totalBits = 0;
    for (std::int64_t i = 0; i < in.Size(); ++i) {
        const std::uint8_t b = in.Memory()[i];
        for (const THuffmanNode& leaf : leaves) {
            if (leaf.Data != b) continue;
            std::int32_t pattern = leaf.BitPattern;
            // WriteBits refuses lengths outside 1..32 and writes nothing for them.
            if (out.WriteBits(&pattern, leaf.BitLength) == leaf.BitLength)
                totalBits += static_cast<std::uint64_t>(leaf.BitLength);
            break;
        }
    }
    // Only the 35 placeholder bits are rewritten, because w shares byte 4 with the three extra
    // bits and has to survive. For 23 code bits the first field becomes 2 * 4 + 1 = 9 and the
    // extra field 7.
    out.Seek(0, 0);
    out.WriteValue(static_cast<std::uint32_t>(totalBits / 8 * 4 + 1), 32);
    out.WriteValue(static_cast<std::uint32_t>(totalBits % 8), 3);
    return static_cast<std::int32_t>(out.Size());
}

std::int32_t HuffmanCheckHeader(TBitStream& in) {
    const std::uint32_t field = ReadAt(in, 0, 0, 32);
    if ((field & 3) == 0) return in.Size() == std::int64_t{field / 4} + 4 ? 0 : -1;
    const std::uint32_t extra = ReadAt(in, 4, 0, 3);
    const std::uint32_t w = ReadAt(in, 4, 3, 5);
    std::uint32_t symbols = ReadAt(in, 5, 0, 8);
    if (symbols == 0) symbols = 256;
    // Six fixed bytes, one per symbol, 2 * w of counts, then the code bytes with a partly filled
    // last one counted whole. With 3 symbols, w = 2, field 9 and extra 7 this is 3 + 6 + 4 + 2 + 1
    // = 16.
    const std::int64_t expected =
        std::int64_t{symbols} + 6 + 2 * std::int64_t{w} + field / 4 + (extra != 0 ? 1 : 0);
    return in.Size() == expected ? 1 : -1;
}

std::vector<THuffmanNode> HuffmanReadCodeTable(TBitStream& in) {
    std::int32_t symbols = static_cast<std::int32_t>(ReadAt(in, 5, 0, 8));
    if (symbols == 0) symbols = 256;
    const int w = static_cast<int>(ReadAt(in, 4, 3, 5));
    std::vector<THuffmanNode> leaves(static_cast<std::size_t>(symbols));
    for (std::int32_t i = 0; i < symbols; ++i) {
        leaves[static_cast<std::size_t>(i)].Index = i;
        leaves[static_cast<std::size_t>(i)].Data =
            static_cast<std::uint8_t>(ReadAt(in, 6 + i, 0, 8));
    }
    std::int64_t count[17] = {};
    // A single seek is enough here, since the 16 counts are packed back to back and each read
    // continues where the previous one stopped.
    in.Seek(6 + symbols, 0);
    for (int l = 1; l <= 16; ++l) {
        std::uint32_t v = 0;
        if (w > 0) in.ReadBits(&v, w);
        count[l] = v;
    }
    // Lengths in list order, stopping once every leaf has one.
    std::int32_t next = 0;
    // The symbol bound keeps counts that add up to more than the list from running past its end.
    for (int l = 1; l <= 16 && next < symbols; ++l)
        for (std::int64_t k = 0; k < count[l] && next < symbols; ++k)
            leaves[static_cast<std::size_t>(next++)].BitLength = l;
    // Canonical codes, left-aligned in 16 bits, kept modulo 2^32 as 32-bit integers would.
    std::uint32_t first = 0;
    std::int32_t pos = 0;
    // `first` is the left-aligned code that starts each length. With one code of length 1 and two
    // of length 2, the codes are 0x0000, 0x8000 and 0xC000, giving the patterns 0, 1 and 3.
    for (int l = 1; l <= 16; ++l) {
        const std::uint32_t step = 1u << (16 - l);
        for (std::int64_t k = 0; k < count[l] && pos < symbols; ++k, ++pos)
            leaves[static_cast<std::size_t>(pos)].BitPattern =
                CanonicalSuffix(first + static_cast<std::uint32_t>(k) * step, l);
        first += static_cast<std::uint32_t>(count[l]) * step;
    }
    return leaves;
}

std::int32_t HuffmanDecode(TBitStream& in, TBitStream& out) {
    out.Clear();
    out.SetBitPosition(0);
    switch (HuffmanCheckHeader(in)) {
    case 0: {
        const std::int64_t n = ReadAt(in, 0, 0, 32) / 4;
        for (std::int64_t i = 0; i < n; ++i) out.WriteValue(in.Memory()[4 + i], 8);
        return static_cast<std::int32_t>(out.Size());
    }
    case 1:
        break;
    default:
        throw Exception(kNotHuffmanData);
    }
    const std::vector<THuffmanNode> leaves = HuffmanReadCodeTable(in);
    const std::uint32_t field = ReadAt(in, 0, 0, 32);
    const std::uint32_t extra = ReadAt(in, 4, 0, 3);
    const std::uint32_t w = ReadAt(in, 4, 3, 5);
    const std::uint64_t totalBits = std::uint64_t{field / 4} * 8 + extra;
    // The codes start right after the counts. This has to agree with the size sum in
    // HuffmanCheckHeader.
    const std::int64_t d = static_cast<std::int64_t>(leaves.size()) + 6 + 2 * std::int64_t{w};
    std::uint64_t pos = 0;
    while (pos < totalBits) {
        const int window = totalBits - pos < 16 ? static_cast<int>(totalBits - pos) : 16;
        const std::uint32_t x =
            ReadAt(in, d + static_cast<std::int64_t>(pos / 8), static_cast<int>(pos % 8), window);
        const THuffmanNode* match = nullptr;
        for (const THuffmanNode& leaf : leaves) {
            // A leaf without a length would compare zero bits, and a pattern of 0 would then match
            // everything while `pos` stood still, so the loop would never end.
            if (leaf.BitLength < 1) continue;
            const std::uint32_t low = leaf.BitLength >= 32 ? x : x & ((1u << leaf.BitLength) - 1);
            if (static_cast<std::uint32_t>(leaf.BitPattern) == low) {
                match = &leaf;
                break;
            }
        }
        // Reached when the code table leaves some bit patterns unassigned and the data contains
        // one of them.
        if (!match) throw Exception(kCanNotDecode);
        out.WriteValue(match->Data, 8);
        pos += static_cast<std::uint64_t>(match->BitLength);
    }
    return static_cast<std::int32_t>(out.Size());
}

} // namespace cps::reference
