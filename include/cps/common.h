// Shared types, free routines and fixed messages of the coding library.
//
// Every Huffman and LZ77 stream begins with a little-endian 32-bit header field:
//
//     bits 0-1   mode: 0 stored form, 1 Huffman coded form, 2 LZ77 coded form (3: never written)
//     bits 2-31  DataBytes
//
// The stored form is shared by both coders: the field n x 4, then the n input bytes.
#pragma once

#include "cps/bit_stream.h"
#include "cps/errors.h"
#include "cps/ticks.h"

#include <cstdint>
#include <limits>
#include <string>

namespace cps {
#pragma GCC visibility push(default) // the library's public interface

// Stream modes (bits 0-1 of the header field).
constexpr std::uint32_t kModeStored = 0;
constexpr std::uint32_t kModeHuffman = 1;
constexpr std::uint32_t kModeLZ77 = 2;

// DataBytes is 30 bits wide: no stream can describe 2^30 bytes or more of data.
constexpr std::int64_t kMaxDataBytes = (std::int64_t{1} << 30) - 1;
// The longest stream a whole-stream decoder can be given: a Huffman stream of kMaxDataBytes
// data bytes with 256 symbols, 31-bit counts and a partial byte (an LZ77 stream is shorter).
// A reader of untrusted data may stop past it instead of reading on.
constexpr std::int64_t kLongestWholeStream = kMaxDataBytes + 6 + 256 + 2 * 31 + 1;

// The fixed data-error messages (a blank before each full stop, two blanks after the first).
extern const char* const kNotHuffmanData; // "Data error .  Not Huffman encoded data ."
extern const char* const kNotLZ77Data;    // "Data error .  Not LZ77 encoded data ."
extern const char* const kCanNotDecode;   // "Data error .  Can not decode ."
// Raised by the encoders for inputs the 30-bit DataBytes field cannot describe.
extern const char* const kInputTooLarge;

[[noreturn]] void RaiseDataError(const char* message);

// The decoders' output limit. A caller that knows how many bytes it will accept (an archive
// entry's FileSize, a recorded size) gives it to Decode: a stream that would decode to more
// stops at the first byte past the limit with "Data error .  Can not decode .", having
// allocated at most the limit plus a small constant (the block coder's Huffman layer of a
// block, which may hold a nested LZ77 stream, at most 13/8 of it). A stream that decodes to
// exactly the limit decodes as without one. kNoDecodeLimit is the default.
constexpr std::int64_t kNoDecodeLimit = std::numeric_limits<std::int64_t>::max();

// Raised when the limit is passed; a data error like any other to every caller (the same
// message), told apart only by the block runner, which retries such a block alone.
class EDecodeLimit : public Exception {
public:
    EDecodeLimit();
};

[[noreturn]] void RaiseDecodeLimit();

// The coders empty their streams with ClearKeeping(kKeptStreamBytes): buffers the size of a
// block stay for the next block, larger ones go back to the system.
constexpr std::int64_t kKeptStreamBytes = std::int64_t{4} << 20;

// One node of the Huffman table. Parent, Left and Right name nodes by Index, not position.
struct THuffmanNode {
    std::int32_t Index = 0;
    std::uint8_t Data = 0;
    std::int32_t Frequency = 0;
    std::int32_t BitLength = 0;
    std::int32_t BitPattern = 0;
    std::int32_t Parent = -1;
    std::int32_t Left = -1;
    std::int32_t Right = -1;
};

// The lowest `Digits` bits of Value as '0'/'1', most significant first. Digits outside 1..32
// raises ERangeError "Digits %d is not within the range of %d..%d .".
std::string IntToBin(std::uint32_t Value, std::int32_t Digits);

// Number of significant bits of a value, at least 1 (0 and 1 give 1, 65536 gives 17).
std::int32_t BitCount(std::uint32_t value);

// The elapsed-time text: "0.000 秒", "1.234 秒", "1 分 1.234 秒", "1 時間 2 分 3.456 秒".
std::string ElapsedTimeText(std::uint32_t milliseconds);

#pragma GCC visibility pop
} // namespace cps
