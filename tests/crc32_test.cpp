// CRC-32: the check values every CRC-32 of this family gives, and the sliced loop against the
// plain byte-at-a-time rule on every length and alignment of random data, in whole and in
// pieces.
#include "compress/test_seams.h"
#include "cps/crc32.h"
#include "reference/crc32_reference.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <string>

namespace cps {
namespace {

using testing::Bytes;

using reference::PlainCrc32;

TEST(Crc32, CheckValues) {
    const struct {
        std::string Text;
        std::uint32_t Crc;
    } cases[] = {{"", 0},
                 {"a", 0xE8B7BE43u},
                 {"123456789", 0xCBF43926u},
                 {"The quick brown fox jumps over the lazy dog", 0x414FA339u}};
    for (const auto& c : cases) EXPECT_EQ(Crc32(c.Text.data(), c.Text.size()), c.Crc) << c.Text;
}

// Both ways (folding where the processor has it, and the sliced tables), on lengths across the
// folding's 64-byte start and 16-byte steps.
TEST(Crc32, EqualsThePlainRuleOnEveryLengthAlignmentAndSplit) {
    const Bytes data = testing::MakeData(testing::DataKind::Random, 700, 7);
    for (bool tables : {false, true}) {
        ForceCrc32Tables(tables);
        for (std::size_t offset = 0; offset < 16; ++offset) {
            for (std::size_t n = 0; offset + n <= data.size(); n += (n < 200 ? 1 : 37)) {
                const std::uint8_t* p = data.data() + offset;
                const std::uint32_t expected = PlainCrc32(p, n);
                ASSERT_EQ(Crc32(p, n), expected) << offset << " " << n;
                const std::size_t cut = n / 3;
                ASSERT_EQ(Crc32Update(Crc32(p, cut), p + cut, n - cut), expected)
                    << offset << " " << n;
            }
        }
    }
    ForceCrc32Tables(false);
}

} // namespace
} // namespace cps
