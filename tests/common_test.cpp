// The free routines of the coding library: IntToBin, BitCount and the elapsed-time text.
#include "cps/common.h"
#include "cps/errors.h"

#include <gtest/gtest.h>

namespace cps {
namespace {

// Checks three stateless routines against tables of expected values, one loop per table. The tests
// share nothing and can run in any order. A wrong row doesn't stop its loop, and each failure
// prints a value from the row.
TEST(CommonTest, IntToBinShowsTheLowestDigitsMostSignificantFirst) {
    struct Case {
        std::uint32_t Value;
        std::int32_t Digits;
        const char* Expected;
    };
    // Higher bits are dropped without an error: 6 is 110, so one digit gives "0". Spare digits
    // become leading zeros.
    const Case cases[] = {
        {5, 3, "101"},
        {5, 8, "00000101"},
        {6, 1, "0"},
        {0xFFFFFFFFu, 32, "11111111111111111111111111111111"},
        {0x80000000u, 32, "10000000000000000000000000000000"},
        {0, 1, "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(IntToBin(c.Value, c.Digits), c.Expected) << c.Digits;
}

TEST(CommonTest, IntToBinRefusesDigitsOutside1To32) {
    for (std::int32_t digits : {0, 33, -1}) {
        try {
            IntToBin(5, digits);
            // Reached only when nothing was thrown; it is non-fatal, so the remaining digit counts
            // still run.
            ADD_FAILURE() << digits;
        } catch (const ERangeError& e) {
            EXPECT_EQ(std::string(e.what()),
                      Format("Digits %d is not within the range of 1..32 .", digits));
        }
    }
}

TEST(CommonTest, BitCountIsTheNumberOfSignificantBitsAtLeastOne) {
    // Zero still counts as one bit; 255 to 256 crosses from 8 to 9.
    const std::pair<std::uint32_t, std::int32_t> cases[] = {
        {0, 1}, {1, 1}, {2, 2}, {3, 2}, {255, 8}, {256, 9}, {65536, 17}, {0xFFFFFFFFu, 32}};
    for (const auto& [value, bits] : cases) EXPECT_EQ(BitCount(value), bits) << value;
}

TEST(CommonTest, ElapsedTimeText) {
    // Zero minutes are left out even after hours. The largest value is 1193 * 3600000 + 2 * 60000
    // + 47295 ms.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "0.000 秒"},
        {1, "0.001 秒"},
        {1234, "1.234 秒"},
        {59999, "59.999 秒"},
        {60000, "1 分 0.000 秒"},
        {61234, "1 分 1.234 秒"},
        {3600000, "1 時間 0.000 秒"},
        {3723456, "1 時間 2 分 3.456 秒"},
        {0xFFFFFFFFu, "1193 時間 2 分 47.295 秒"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(ElapsedTimeText(ms), text) << ms;
}

} // namespace
} // namespace cps
