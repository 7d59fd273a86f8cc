// Cell labels of a byte grid: characters of several bytes over their cells.
#include "views/cell_labels.h"

#include "platform/cp932.h"

namespace cps::views {

namespace {

// The length of the valid UTF-8 character at p (2 .. 4), or 0.
std::size_t Utf8Length(const std::uint8_t* p, std::size_t left) {
    const std::uint8_t b = p[0];
    std::size_t len;
    std::uint32_t code;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        code = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        code = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        code = b & 0x07u;
    } else {
        return 0;
    }
    if (len > left) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((p[k] & 0xC0u) != 0x80u) return 0;
        code = code << 6 | (p[k] & 0x3Fu);
    }
    const std::uint32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return len;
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
