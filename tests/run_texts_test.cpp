// The ratio text and the five-byte cut of time texts, on the worked examples of the runner.
#include "cps/common.h"
#include "frame/run_texts.h"
#include "platform/cp932.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace cps {
namespace {

struct RatioCase {
    std::int64_t Encoded;
    std::int64_t Source;
    const char* Text;
};

TEST(RatioTextTest, WorkedExamples) {
    const RatioCase cases[] = {
        {1234, 10000, "12.3"},
        {1235, 10000, "12.4"},
        {2, 3, "66.7"},
        {1999, 2000, "100.0"},
        {1, 2000, "0.1"},
        {0, 5, "0.0"},
        {3, 1, "300.0"},
        {0, 0, "100.0"},
        {7, 0, "∞"},
        // the rounding looks at the second decimal only: 12.349 % is 12.3, 12.35 % is 12.4
        {12349, 100000, "12.3"},
        {1, 3, "33.3"},
        // the stored form of an empty file
        {4, 0, "∞"},
    };
    for (const RatioCase& c : cases) {
        EXPECT_EQ(RatioText(c.Encoded, c.Source), c.Text) << c.Encoded << " / " << c.Source;
    }
}

TEST(RatioTextTest, HugeSizesDoNotOverflow) {
    const std::int64_t big = std::numeric_limits<std::int64_t>::max() / 2;
    EXPECT_EQ(RatioText(big, big), "100.0");
    EXPECT_EQ(RatioText(big / 4, big), "25.0");
}

struct CutCase {
    std::uint32_t Milliseconds;
    const char* FullText;
    const char* FirstFive;
};

TEST(FirstFiveBytesTest, TimeTextsOfTheRunner) {
    const CutCase cases[] = {
        {0, "0.000 秒", "0.000"},
        {1234, "1.234 秒", "1.234"},
        {12345, "12.345 秒", "12.34"},
        {181234, "3 分 1.234 秒", "3 分 "},
        {754321, "12 分 34.321 秒", "12 分"},
        {36000000, "10 時間 0.000 秒", "10 時"},
        // The cut ends inside "時間" or "時": the half character is dropped (4 bytes remain).
        {3600000, "1 時間 0.000 秒", "1 時"},
        {3723456, "1 時間 2 分 3.456 秒", "1 時"},
        {360000000, "100 時間 0.000 秒", "100 "},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.Milliseconds);
        ASSERT_EQ(ElapsedTimeText(c.Milliseconds), c.FullText);
        std::string cut = FirstFiveBytes(c.FullText);
        EXPECT_EQ(cut, c.FirstFive);
        std::string cp932;
        ASSERT_TRUE(Utf8ToCp932(cut, cp932));
        EXPECT_LE(cp932.size(), 5u);
    }
}

TEST(FirstFiveBytesTest, ShortAndUnconvertibleTexts) {
    EXPECT_EQ(FirstFiveBytes(""), "");
    EXPECT_EQ(FirstFiveBytes("秒"), "秒");
    EXPECT_EQ(FirstFiveBytes("12345678"), "12345");
    // No code page 932 form (an emoji of 4 UTF-8 bytes): cut after whole UTF-8 characters.
    EXPECT_EQ(FirstFiveBytes("\xF0\x9F\x98\x80\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
}

} // namespace
} // namespace cps
