// The LZ77 decoder transcribed literally, step by step, as the oracle of the fast decoder: a bit
// counter K, InStream repositioned at bit K before every field, fields read with ReadBits, codes
// recognised by scanning the table entries lowest index first, matches copied byte by byte.
//
// For the streams the encoder never writes it takes the same decisions as TSlideDic::Decode:
// the scans stop at the ends of the tables, a distance of 0 or one reaching before the first
// output byte is "Can not decode", and so is output beyond kMaxDataBytes.
#pragma once

#include "cps/bit_stream.h"

#include <cstdint>

namespace cps::reference {

// -1 not an LZ77 stream, 0 stored form, 1 coded form.
std::int32_t LZ77CheckHeader(TBitStream& in);
// Decodes `in` into `out` (emptied first); returns out's size. Raises the decoder's errors,
// leaving in `out` what was decoded before the failure.
std::int32_t LZ77Decode(TBitStream& in, TBitStream& out);

} // namespace cps::reference
