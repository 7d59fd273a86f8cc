// The smallest number of token bits any LZ77 coded form of an input can have, found the plain
// way: every position P is a node, a literal is an edge P -> P+1 of 9 bits, and every earlier
// start j in the window (P - j <= DicSize - MaxMatch) with every length L from 3 to what j and P
// have in common (at most MaxMatch, never past the end) is an edge P -> P+L of
// 1 + mlLen[L-3] + diLen[b-1] + b bits, b = BitCount(P - j). No finder, no pruning of
// distances or lengths: the cost of the cheapest path from 0 to N, in O(N x window x MaxMatch),
// for short inputs. The oracle of the optimal-parse encoder's size.
#pragma once

#include <cstdint>
#include <vector>

namespace cps::reference {

std::int64_t LZ77ShortestPathBits(const std::vector<std::uint8_t>& data, std::int32_t dicSize,
                                  std::int32_t maxMatch);

} // namespace cps::reference
