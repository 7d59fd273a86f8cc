// The Huffman stream's decoder written out literally, as the fuzzer's oracle for THuffman::Decode
// on any bytes at all: the length equation of the header check, the code table rebuilt from the
// symbol list and the sixteen counts (lengths handed out in list order until every leaf has
// one, canonical left-aligned codes turned into suffix patterns), and a decoding loop that, at
// every code, reads the next min(16, bits left) bits and takes the FIRST leaf in list order with
// a length whose pattern equals that many low bits. No table, no bit buffer, no TBitStream:
// stream bit i is bit i % 8 of byte i / 8, and bits past the end read as 0.
//
// Hostile headers are taken as they come, as the product must take them: repeated symbols
// (the first matching leaf wins), counts adding up to more or fewer leaves than listed,
// colliding codes, count fields 0 to 31 bits wide.
#pragma once

#include "cps/common.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cps::fuzz {

struct TLiteralResult {
    bool Ok = true;
    std::string Message;
    std::vector<std::uint8_t> Out; // what was decoded, also before a failure
};

class THuffmanLiteralDecoder {
public:
    explicit THuffmanLiteralDecoder(const std::vector<std::uint8_t>& in) : in_(in) {}

    TLiteralResult Decode() {
        TLiteralResult r;
        const std::uint64_t field = Bits(0, 32);
        const std::uint64_t size = in_.size();
        if ((field & 3) == 0) {
            if (size != (field >> 2) + 4) return Fail(r, kNotHuffmanData);
            r.Out.assign(in_.begin() + 4, in_.end());
            return r;
        }
        const std::uint64_t extra = Bits(32, 3);
        const std::uint64_t width = Bits(35, 5);
        std::uint64_t symbols = Bits(40, 8);
        if (symbols == 0) symbols = 256;
        if (size != symbols + 6 + 2 * width + (field >> 2) + (extra != 0 ? 1 : 0))
            return Fail(r, kNotHuffmanData);

        // The code table.
        struct TLeaf {
            std::uint8_t Data;
            std::uint32_t Length;
            std::uint32_t Pattern;
        };
        std::vector<TLeaf> leaves(symbols);
        for (std::uint64_t i = 0; i < symbols; ++i) leaves[i] = {in_[6 + i], 0, 0};
        std::uint64_t counts[17] = {};
        for (int l = 1; l <= 16; ++l)
            counts[l] = Bits((6 + symbols) * 8 + static_cast<std::uint64_t>(l - 1) * width,
                             static_cast<unsigned>(width));
        std::uint64_t next = 0;
        for (int l = 1; l <= 16; ++l)
            for (std::uint64_t k = 0; k < counts[l] && next < symbols; ++k)
                leaves[next++].Length = static_cast<std::uint32_t>(l);
        std::uint64_t first = 0; // 16-bit left-aligned code, carried in 64 bits
        std::uint64_t leaf = 0;
        for (int l = 1; l <= 16; ++l) {
            for (std::uint64_t k = 0; k < counts[l] && leaf < symbols; ++k, ++leaf) {
                const std::uint64_t code = (first + k * (1u << (16 - l))) >> (16 - l);
                std::uint32_t reversed = 0;
                for (int b = 0; b < l; ++b)
                    reversed |= static_cast<std::uint32_t>((code >> b) & 1u) << (l - 1 - b);
                leaves[leaf].Pattern = reversed;
            }
            first += counts[l] * (1u << (16 - l));
        }

        // The code data.
        const std::uint64_t totalBits = (field >> 2) * 8 + extra;
        const std::uint64_t start = (symbols + 6 + 2 * width) * 8;
        std::uint64_t pos = 0;
        while (pos < totalBits) {
            const unsigned n = totalBits - pos < 16 ? static_cast<unsigned>(totalBits - pos) : 16;
            const std::uint64_t x = Bits(start + pos, n);
            const TLeaf* match = nullptr;
            for (const TLeaf& candidate : leaves) {
                if (candidate.Length < 1) continue;
                if ((x & ((1u << candidate.Length) - 1)) == candidate.Pattern) {
                    match = &candidate;
                    break;
                }
            }
            if (match == nullptr) return Fail(r, kCanNotDecode);
            r.Out.push_back(match->Data);
            pos += match->Length;
        }
        return r;
    }

private:
    // `count` (0..32) stream bits from stream bit `bit` on, the first in bit 0.
    std::uint64_t Bits(std::uint64_t bit, unsigned count) const {
        std::uint64_t v = 0;
        for (unsigned i = 0; i < count; ++i) {
            const std::uint64_t b = bit + i;
            const std::uint64_t byte = b >> 3;
            if (byte < in_.size() && ((in_[byte] >> (b & 7)) & 1u) != 0) v |= std::uint64_t{1} << i;
        }
        return v;
    }

    static TLiteralResult& Fail(TLiteralResult& r, const char* message) {
        r.Ok = false;
        r.Message = message;
        return r;
    }

    const std::vector<std::uint8_t>& in_;
};

} // namespace cps::fuzz
