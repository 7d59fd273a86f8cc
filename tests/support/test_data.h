// Seeded generators of test inputs shared by the tests, the benchmark and the fuzz seeds:
// random bytes, runs, English-like text, periodic data, few distinct bytes. A failing
// randomized test should print the seed it used (SCOPED_TRACE(seed)).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cps::testing {

using Bytes = std::vector<std::uint8_t>;

enum class DataKind { Random, Runs, Text, Periodic, FewSymbols, Mixed };
const char* DataKindName(DataKind kind);
constexpr DataKind kAllDataKinds[] = {DataKind::Random,   DataKind::Runs,       DataKind::Text,
                                      DataKind::Periodic, DataKind::FewSymbols, DataKind::Mixed};

// `size` bytes of the given kind, fully determined by `seed`.
Bytes MakeData(DataKind kind, std::size_t size, std::uint64_t seed);

Bytes FromString(const std::string& text);
// The lines of `text` without their "\n" (a last line without one counts too).
std::vector<std::string> SplitLines(const std::string& text);
Bytes FromHex(const std::string& hex); // "0A 00 ff" -> {0x0A, 0x00, 0xFF}; blanks ignored
std::string ToHex(const Bytes& bytes); // upper-case, blank-separated

// A small deterministic generator (splitmix64), the same on every platform.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next();
    std::uint32_t Below(std::uint32_t bound) { return static_cast<std::uint32_t>(Next() % bound); }

private:
    std::uint64_t state_;
};

} // namespace cps::testing
