/*
 * Computes the cheapest token cost of each prefix of the input in a single forward sweep. Edges
 * only lead to later positions, so a prefix's cost is final by the time the sweep reaches it, and
 * the literal edges ensure that it is finite.
 */
#include "reference/lz77_shortest_path_reference.h"

#include "compress/lz77_tables.h"

#include <algorithm>
#include <limits>

namespace cps::reference {

namespace {

std::int64_t Bits(std::uint32_t value) {
    std::int64_t b = 0;
    do {
        ++b;
        value >>= 1;
    } while (value != 0);
    return b;
}

} // namespace

std::int64_t LZ77ShortestPathBits(const std::vector<std::uint8_t>& data, std::int32_t dicSize,
                                  std::int32_t maxMatch) {
    const std::int64_t n = static_cast<std::int64_t>(data.size());
    std::vector<std::int64_t> cost(static_cast<std::size_t>(n) + 1,
                                   std::numeric_limits<std::int64_t>::max());
    cost[0] = 0;
    for (std::int64_t p = 0; p < n; ++p) {
        cost[p + 1] = std::min(cost[p + 1], cost[p] + 9);
        const std::int64_t limit = std::min<std::int64_t>(maxMatch, n - p);
        for (std::int64_t j = std::max<std::int64_t>(0, p + maxMatch - dicSize); j < p; ++j) {
            const std::int64_t b = Bits(static_cast<std::uint32_t>(p - j));
            for (std::int64_t len = 1; len <= limit && data[j + len - 1] == data[p + len - 1];
                 ++len) {
                // Lengths 1 and 2 have no code, yet they must be compared for the run to reach 3.
                // At distance 1, length 3 costs 1 + mlLen[0] + diLen[0] + 1 bits.
                if (len < 3) continue;
                const std::int64_t bits = 1 + mlLen[len - 3] + diLen[b - 1] + b;
                cost[p + len] = std::min(cost[p + len], cost[p] + bits);
            }
        }
    }
    return cost[n];
}

} // namespace cps::reference
