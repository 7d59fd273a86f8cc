// The CRC-32 rule itself, bit by bit (reflected polynomial 0xEDB88320, initial value and final
// complement 0xFFFFFFFF): the oracle for the fast CRC-32 and for the checks of framed files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cps::reference {

inline std::uint32_t PlainCrc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t x = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        x ^= p[i];
        for (int k = 0; k < 8; ++k) x = (x & 1) ? (x >> 1) ^ 0xEDB88320u : x >> 1;
    }
    return ~x;
}

} // namespace cps::reference
