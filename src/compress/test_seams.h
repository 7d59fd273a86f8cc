// Switches the library's tests turn to reach paths a run seldom takes. They are internal: not
// in include/cps/, not exported from the shared library, and process-wide, so a test sets them
// before it codes and sets them back after (each is an atomic, safe to read while coders run).
#pragma once

#include <chrono>

namespace cps {

// With true, Crc32Update uses the sliced tables only, not the carry-less multiplication, so
// both are tested on a machine that has the latter.
void ForceCrc32Tables(bool force);
// With true, the carry-less multiplication uses 128-bit registers only, not the 512-bit ones.
void ForceCrc32Narrow(bool force);

// With true, the LZ77 decoder runs its loop as compiled for any processor of the family, not
// the one for processors with BMI2.
void ForceLZ77PlainDecoder(bool force);

// The delay after which the block decoder's writing thread decodes itself the block a worker
// has not delivered yet (block_stream.h; default 1 ms). 0 backs up every block it waits for.
void SetDecodeBackupDelay(std::chrono::microseconds delay);

// With true, the Huffman decoder's lanes use the loops built for any x86-64 processor, not
// those for BMI1/BMI2/LZCNT, so both are tested on a machine that has the latter.
void ForcePlainHuffmanLanes(bool force);

} // namespace cps
