// The system tick counter: milliseconds since an arbitrary start, as an unsigned 32-bit number
// that wraps after about 49.7 days. Durations are differences taken modulo 2^32.
#pragma once

#include <cstdint>

namespace cps {
#pragma GCC visibility push(default) // the library's public interface

std::uint32_t GetTickCount();

#pragma GCC visibility pop
} // namespace cps
