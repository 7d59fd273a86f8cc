// CRC-32 as zlib, gzip, PNG and the .cps archive compute it: the reflected polynomial
// 0xEDB88320, initial value and final complement 0xFFFFFFFF ("123456789" gives 0xCBF43926).
//
// The running value is kept complemented between calls, so a checksum over many pieces is
//
//     std::uint32_t crc = 0;
//     crc = Crc32Update(crc, piece1, n1);
//     crc = Crc32Update(crc, piece2, n2);      // crc now equals Crc32(whole)
//
// The table-driven byte-at-a-time loop costs about one table lookup and a dependent shift per
// byte (0.5 GB/s), slower than the block decoder's output; a framed file's check would cost a
// fifth of its decoding time. Crc32Update folds with carry-less multiplication where the
// processor has it (x86-64 with PCLMULQDQ, about 7 GB/s) and otherwise slices by 16 (sixteen
// tables, sixteen independent lookups per sixteen bytes, about 2 GB/s); both equal the byte
// loop on every input (tests/crc32_test.cpp compares them).
#pragma once

#include <cstddef>
#include <cstdint>

namespace cps {
#pragma GCC visibility push(default) // the library's public interface

// The CRC-32 of `crc`'s bytes followed by `size` more bytes at `data` (crc 0 for none yet).
std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t size);

inline std::uint32_t Crc32(const void* data, std::size_t size) {
    return Crc32Update(0, data, size);
}

#pragma GCC visibility pop
} // namespace cps
