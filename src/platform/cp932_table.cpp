// The table-driven code page 932 conversion (see cp932_table.h). Decoding indexes the two
// generated tables by byte and by (lead, trail); encoding finds the code point by binary search
// in the generated list sorted by code point. UTF-8 input is read strictly, as iconv reads it:
// an overlong form, a surrogate, a cut or stray continuation byte makes the text unconvertible.
#include "platform/cp932_table.h"

#include "platform/cp932.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace cps {

namespace {

#include "cp932_table.inc"

constexpr std::uint16_t kNone = 0xFFFF;

int TrailIndex(std::uint8_t trail) {
    if (trail >= 0x40 && trail <= 0x7E) return trail - 0x40;
    if (trail >= 0x80 && trail <= 0xFC) return trail - 0x80 + 0x3F;
    return -1;
}

int LeadIndex(std::uint8_t lead) {
    return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 0x1F;
}

// The next code point of `s` from `i` (advanced past it), or false for malformed UTF-8.
bool NextCodePoint(const std::string& s, std::size_t& i, std::uint32_t& c) {
    const auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t b = at(i);
    int more;
    std::uint32_t least;
    if (b < 0x80) {
        c = b, more = 0, least = 0;
    } else if (b >= 0xC2 && b <= 0xDF) {
        c = b & 0x1Fu, more = 1, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        c = b & 0x0Fu, more = 2, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        c = b & 0x07u, more = 3, least = 0x10000;
    } else {
        return false;
    }
    if (s.size() - i - 1 < static_cast<std::size_t>(more)) return false;
    for (int k = 1; k <= more; ++k) {
        const std::uint8_t t = at(i + static_cast<std::size_t>(k));
        if ((t & 0xC0) != 0x80) return false;
        c = c << 6 | (t & 0x3Fu);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(more) + 1;
    return true;
}

} // namespace

bool Utf8ToCp932ByTable(const std::string& utf8, std::string& out) {
    std::string result;
    result.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        std::uint32_t c;
        if (!NextCodePoint(utf8, i, c) || c > 0xFFFF) return false;
        const auto* end = std::end(kCp932Encode);
        const auto* found = std::lower_bound(
            std::begin(kCp932Encode), end, c,
            [](const std::uint16_t(&entry)[2], std::uint32_t key) { return entry[0] < key; });
        if (found == end || (*found)[0] != c) return false;
        const std::uint16_t code = (*found)[1];
        if (code > 0xFF) result += static_cast<char>(code >> 8);
        result += static_cast<char>(code & 0xFF);
    }
    out.swap(result);
    return true;
}

bool Cp932ToUtf8ByTable(const std::string& cp932, std::string& out) {
    std::string result;
    result.reserve(cp932.size() * 3 / 2);
    for (std::size_t i = 0; i < cp932.size(); ++i) {
        const std::uint8_t b = static_cast<std::uint8_t>(cp932[i]);
        std::uint16_t c = kCp932Single[b];
        if (IsCp932LeadByte(b)) {
            if (i + 1 == cp932.size()) return false;
            const int trail = TrailIndex(static_cast<std::uint8_t>(cp932[++i]));
            if (trail < 0) return false;
            c = kCp932Double[LeadIndex(b) * 188 + trail];
        }
        if (c == kNone) return false;
        AppendUtf8(result, c);
    }
    out.swap(result);
    return true;
}

} // namespace cps
