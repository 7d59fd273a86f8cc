// Cell labels of a byte grid: characters of several bytes over their cells.
#include "views/cell_labels.h"

#include "platform/cp932.h"
#include "views/svg_writer.h"

#include <string_view>

namespace cps::views {

namespace {

// The length of the valid UTF-8 character of several bytes at p (2 .. 4), or 0. Its validity is
// the SVG writer's: XmlText leaves valid UTF-8 of characters XML allows unchanged.
std::size_t Utf8Length(const std::uint8_t* p, std::size_t left) {
    const std::uint8_t b = p[0];
    const std::size_t len = b >= 0xC2 && b <= 0xDF   ? 2
                            : b >= 0xE0 && b <= 0xEF ? 3
                            : b >= 0xF0 && b <= 0xF4 ? 4
                                                     : 0;
    if (len == 0 || len > left) return 0;
    const std::string_view sequence(reinterpret_cast<const char*>(p), len);
    return XmlText(sequence) == sequence ? len : 0;
}

} // namespace

std::vector<TCellLabel> CellLabels(const std::uint8_t* data, std::size_t size, TTextKind kind) {
    std::vector<TCellLabel> cells(size);
    for (std::size_t i = 0; i < size; ++i) {
        std::size_t len = 0;
        std::string text;
        if (kind == TTextKind::kCp932) {
            if (IsCp932LeadByte(data[i]) && i + 1 < size &&
                Cp932ToUtf8(std::string(reinterpret_cast<const char*>(data + i), 2), text) &&
                !text.empty())
                len = 2;
        } else if ((len = Utf8Length(data + i, size - i)) > 0) {
            text.assign(reinterpret_cast<const char*>(data + i), len);
        }
        if (len == 0) {
            cells[i].Text = ByteLabel(data[i], kind);
            continue;
        }
        cells[i] = {text, static_cast<std::int32_t>(len)};
        for (std::size_t k = 1; k < len; ++k) cells[i + k].Span = 0;
        i += len - 1;
    }
    return cells;
}

} // namespace cps::views
