// Cell labels of the window's byte grids: characters of UTF-8 and code page 932 text over their
// cells, anything that is not a whole valid character as byte labels.
#include "views/cell_labels.h"

#include "support/test_data.h"

#include <gtest/gtest.h>

namespace cps {
namespace {

std::string Show(const std::vector<views::TCellLabel>& cells) {
    std::string r;
    for (const views::TCellLabel& c : cells) r += "[" + c.Text + ":" + std::to_string(c.Span) + "]";
    return r;
}

TEST(CellLabels, CharactersOverTheirBytes) {
    const struct {
        const char* hex;
        views::TTextKind kind;
        const char* cells;
    } cases[] = {
        {"41 20 E3 81 82 0A", views::TTextKind::kBytes, "[A:1][\u2423:1][あ:3][:0][:0][0A:1]"},
        {"E3 81 41", views::TTextKind::kBytes, "[E3:1][81:1][A:1]"}, // broken sequence
        {"E3 81", views::TTextKind::kBytes, "[E3:1][81:1]"},         // cut at the end
        {"C0 AF ED A0 80", views::TTextKind::kBytes,
         "[C0:1][AF:1][ED:1][A0:1][80:1]"}, // overlong, surrogate
        {"F0 9F 98 80", views::TTextKind::kBytes, "[\U0001F600:4][:0][:0][:0]"},
        {"82 A0 B1 41", views::TTextKind::kCp932, "[あ:2][:0][ｱ:1][A:1]"},
        {"82", views::TTextKind::kCp932, "[82:1]"},
    };
    for (const auto& c : cases) {
        const testing::Bytes bytes = testing::FromHex(c.hex);
        EXPECT_EQ(Show(views::CellLabels(bytes.data(), bytes.size(), c.kind)), c.cells) << c.hex;
    }
}

} // namespace
} // namespace cps
