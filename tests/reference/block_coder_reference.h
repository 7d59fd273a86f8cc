// The combined block coder's Encode and Decode transcribed literally, step by step, as the
// oracle of TCompress: one THuffman and one TSlideDic, the input cut and copied block by block,
// BlockInfo read field by field with ReadBits, and nothing else -- no threads, no lookahead,
// no mend. On inputs whose blocks never look like a complete LZ77 stream, TCompress must
// write exactly these bytes; on every stream, it must decode exactly what this decodes and
// fail with the same message.
#pragma once

#include "cps/bit_stream.h"
#include "cps/huffman.h"
#include "cps/slide_dic.h"

#include <cstdint>

namespace cps::reference {

std::int32_t BlockInfo(TBitStream& stream, std::int32_t& mode);
// Encodes `in` (whole, whatever its Position) into `out` with the given coders and block size.
std::int64_t BlockEncode(TBitStream& in, TBitStream& out, THuffman& huffman, TSlideDic& slideDic,
                         std::int32_t blockSize);
// Decodes `in` into `out`; raises the Part's errors, `out` keeping the blocks before.
std::int64_t BlockDecode(TBitStream& in, TBitStream& out, THuffman& huffman, TSlideDic& slideDic);

} // namespace cps::reference
