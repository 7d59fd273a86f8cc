// The literal transcription of the combined block coder (see block_coder_reference.h).
#include "reference/block_coder_reference.h"

#include "cps/common.h"

namespace cps::reference {

// Cuts input into self-delimiting blocks, each coded by LZ77, Huffman or LZ77 then Huffman, and
// turns such a stream back into bytes. No flag records which path the encoder took: the decoder
// learns it from the block header, and after Huffman from a second header look at the decoded
// bytes. That look and the walk from block to block share one header parser, which restores the
// stream's byte position so the caller can copy the block whole. The caller's coders are cleared
// before each use, so no block depends on an earlier one.
std::int32_t BlockInfo(TBitStream& stream, std::int32_t& mode) {
    // 1.
    const std::int64_t p = stream.Position();
    if (p > stream.Size() - 4) {
        mode = -1;
        return -1;
    }
    // 2.
    stream.SetBitPosition(0);
    std::uint32_t w = 0;
    stream.ReadBits(&w, 32);
    // The low two bits are the mode, the upper 30 the length: w = 402 gives mode 2 and len 100.
    mode = static_cast<std::int32_t>(w % 4);
    std::int64_t len = w / 4;
    if (mode == 0) { // 3.
        len = len + 4;
    } else if (mode == 1) { // 4.
        std::uint32_t e = 0, cw = 0, sc = 0;
        stream.ReadBits(&e, 3);
        if (e != 0) len = len + 1;
        stream.ReadBits(&cw, 5);
        stream.ReadBits(&sc, 8);
        if (sc == 0) sc = 256;
        // The 6 is the 4-byte word plus the 16 bits just read. With len 100, e = 3, cw = 10 and sc
        // = 0 (meaning 256), the block takes 101 + 256 + 20 + 6 = 383 bytes.
        len = len + sc + 2 * cw + 6;
    } else if (mode == 2) { // 5.
        std::uint32_t e = 0;
        stream.ReadBits(&e, 3);
        if (e != 0) len = len + 1;
        len = len + 7;
    } else { // 6.
        mode = -1;
        len = -1;
    }
    // 7.
    if (mode >= 0 && stream.Size() - p < len) {
        mode = -1;
        len = -1;
    }
    // 8.
    stream.SetPosition(p);
    stream.SetBitPosition(0);
    return static_cast<std::int32_t>(len);
}

namespace {

void AppendFirst(TBitStream& out, TBitStream& from, std::int64_t count) {
    if (count > 0) out.Write(from.Memory(), count);
}

} // namespace

std::int64_t BlockEncode(TBitStream& in, TBitStream& out, THuffman& huffman, TSlideDic& slideDic,
                         std::int32_t blockSize) {
    // 1.
    in.SetPosition(0);
    in.SetBitPosition(0);
    out.Clear();
    out.SetBitPosition(0);
    // 2.
    do {
        // 2.1
        slideDic.Clear();
        std::int64_t n = in.Size() - in.Position();
        // The last block absorbs a short remainder: with blockSize 100, 250 bytes split into 100
        // and 150. blockSize must be positive, or n becomes 0 and the loop never advances. Empty
        // input still passes through once and codes an empty block.
        if (n >= 2 * std::int64_t{blockSize}) n = blockSize;
        if (n > 0) {
            slideDic.InStream().Write(in.Memory() + in.Position(), n);
            in.SetPosition(in.Position() + n);
        }
        // 2.2
        const std::int64_t d = slideDic.Encode();
        // 2.3
        huffman.Clear();
        // LZ77 made the block larger, so Huffman gets the raw bytes instead.
        if (d > n) { // 2.4
            huffman.InStream().LoadFromStream(slideDic.InStream());
            const std::int64_t e = huffman.Encode();
            AppendFirst(out, huffman.OutStream(), e);
        } else { // 2.5
            huffman.InStream().Write(slideDic.OutStream().Memory(), d);
            const std::int64_t e = huffman.Encode();
            // On a tie the Huffman form is written.
            if (e > d)
                AppendFirst(out, slideDic.OutStream(), d);
            else
                AppendFirst(out, huffman.OutStream(), e);
        }
    } while (in.Position() < in.Size()); // 2.6
    // 3.
    return out.Size();
}

std::int64_t BlockDecode(TBitStream& in, TBitStream& out, THuffman& huffman, TSlideDic& slideDic) {
    // 1.
    in.SetPosition(0);
    in.SetBitPosition(0);
    out.Clear();
    out.SetBitPosition(0);
    // 2.
    while (in.Position() < in.Size()) {
        std::int32_t mode;
        const std::int32_t len = BlockInfo(in, mode); // 2.1
        if (mode == 2) {                              // 2.2
            slideDic.Clear();
            slideDic.InStream().Write(in.Memory() + in.Position(), len);
            in.SetPosition(in.Position() + len);
            const std::int64_t r = slideDic.Decode();
            if (r > 0) AppendFirst(out, slideDic.OutStream(), r);
        } else if (mode == -1) { // 2.3
            // One to three leftover bytes also end here, being too few for a header.
            RaiseDataError(kCanNotDecode);
        } else { // 2.4
            huffman.Clear();
            huffman.InStream().Write(in.Memory() + in.Position(), len);
            in.SetPosition(in.Position() + len);
            const std::int64_t r = huffman.Decode();
            if (r > 0) {
                TBitStream& x = huffman.OutStream();
                // BlockInfo reads from the current position, so the decoded bytes must be rewound
                // first.
                x.SetPosition(0);
                std::int32_t mode2;
                const std::int32_t len2 = BlockInfo(x, mode2);
                // Only a header whose length matches the decoded size exactly counts as LZ77: 107
                // bytes starting with w = 402 and e = 0 give 100 + 7 and are decoded again.
                // Anything else is taken as raw bytes.
                if ((mode2 == 0 || mode2 == 2) && len2 == x.Size()) {
                    slideDic.Clear();
                    slideDic.InStream().Write(x.Memory(), len2);
                    const std::int64_t r2 = slideDic.Decode();
                    if (r2 > 0) AppendFirst(out, slideDic.OutStream(), r2);
                } else {
                    AppendFirst(out, x, x.Size());
                }
            }
        }
    }
    // 3.
    return out.Size();
}

} // namespace cps::reference
