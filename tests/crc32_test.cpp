// CRC-32: the check values every CRC-32 of this family gives, and each fast loop against the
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

// Every way (folding on 512-bit registers and on 128-bit ones where the processor has them, and
// the sliced tables), on lengths across the foldings' 256- and 64-byte starts and 16-byte steps.
TEST(Crc32, EqualsThePlainRuleOnEveryLengthAlignmentAndSplit) {
    const Bytes data = testing::MakeData(testing::DataKind::Random, 1500, 7);
    const struct { bool Narrow, Tables; } ways[] = {{false, false}, {true, false}, {false, true}};
    for (const auto& way : ways) {
        ForceCrc32Narrow(way.Narrow);
        ForceCrc32Tables(way.Tables);
        for (std::size_t offset = 0; offset < 16; ++offset) {
            for (std::size_t n = 0; offset + n <= data.size(); n += (n < 600 ? 1 : 37)) {
                const std::uint8_t* p = data.data() + offset;
                const std::uint32_t expected = PlainCrc32(p, n);
                ASSERT_EQ(Crc32(p, n), expected)
                    << way.Narrow << way.Tables << " " << offset << " " << n;
                const std::size_t cut = n / 3;
                ASSERT_EQ(Crc32Update(Crc32(p, cut), p + cut, n - cut), expected)
                    << way.Narrow << way.Tables << " " << offset << " " << n;
            }
        }
    }
    ForceCrc32Narrow(false);
    ForceCrc32Tables(false);
}

} // namespace
} // namespace cps
