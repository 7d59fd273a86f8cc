// RatioText and the five-byte cut of a time text.
#include "frame/run_texts.h"

#include "platform/cp932.h"

namespace cps {

std::string RatioText(std::int64_t encoded, std::int64_t source) {
    if (source == 0) return encoded == 0 ? "100.0" : "∞";
    // Tenths of a percent plus one guard digit. The product is formed in 128 bits so that sizes
    // beyond 2^63 / 10000 cannot overflow; below that it equals the plain 64-bit arithmetic.
    __int128 wide = static_cast<__int128>(encoded) * 10000 / source;
    std::int64_t q = static_cast<std::int64_t>(wide);
    if (q % 10 >= 5) q += 10;
    return std::to_string(q / 100) + "." + std::to_string((q % 100) / 10);
}

namespace {

constexpr std::size_t kCutBytes = 5;

// Length of the longest prefix of `text` of at most `limit` bytes that ends on a character
// boundary; `charLength` gives the length of the character starting at a byte.
template <class CharLength>
std::size_t WholeCharacters(const std::string& text, std::size_t limit, CharLength charLength) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t n = charLength(static_cast<std::uint8_t>(text[i]));
        if (i + n > limit) break;
        i += n;
    }
    return i < text.size() ? i : text.size();
}

} // namespace

std::string FirstFiveBytes(const std::string& utf8TimeText) {
    std::string cp932;
    if (Utf8ToCp932(utf8TimeText, cp932)) {
        std::size_t n = WholeCharacters(cp932, kCutBytes, [](std::uint8_t b) -> std::size_t {
            return IsCp932LeadByte(b) ? 2 : 1;
        });
        std::string utf8;
        if (Cp932ToUtf8(cp932.substr(0, n), utf8)) return utf8;
    }
    std::size_t n = WholeCharacters(utf8TimeText, kCutBytes, [](std::uint8_t b) -> std::size_t {
        if (b >= 0xF0) return 4;
        if (b >= 0xE0) return 3;
        if (b >= 0xC0) return 2;
        return 1;
    });
    return utf8TimeText.substr(0, n);
}

} // namespace cps
