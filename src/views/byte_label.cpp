// Labels of byte values (byte_label.h).
#include "views/byte_label.h"

#include "platform/cp932.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace cps::views {

namespace {

// Guesses whether text is code page 932 and labels single bytes for display. The guess looks at a
// bounded sample and rules out plain ASCII and UTF-8 before it tries a conversion. ByteLabel and
// ByteIsPrintable take the resulting kind and rely on the same byte ranges, so a change to one
// must be made in the other.
constexpr std::size_t kGuessBytes = 64 * 1024;

// A lead byte sets how many bytes follow, and each must have the form 10xxxxxx. E3 81 82 passes as
// one character; a leading 82 fails at once.
bool IsUtf8(const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = p[i];
        int follow;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            follow = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            follow = 2;
        } else if (b >= 0xF0 && b <= 0xF4) {
            follow = 3;
        } else {
            return false;
        }
        if (i + static_cast<std::size_t>(follow) >= n) return true; // cut at the sample's end
        for (int k = 1; k <= follow; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        i += static_cast<std::size_t>(follow) + 1;
    }
    return true;
}

} // namespace

TTextKind GuessTextKind(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr || size == 0) return TTextKind::kBytes;
    std::size_t n = std::min(size, kGuessBytes);
    // Plain ASCII would convert as code page 932 too, so it has to be settled first.
    if (std::none_of(data, data + n, [](std::uint8_t b) { return b >= 0x80; }))
        return TTextKind::kBytes;
    if (IsUtf8(data, n)) return TTextKind::kBytes;
    // A double-byte character cut at the sample's end is not held against the text.
    if (n < size) {
        // Trail bytes can look like lead bytes, so character starts are found only by stepping
        // from the beginning. If the last step lands on n + 1, that character was cut and the
        // sample is shortened to its start.
        std::size_t i = 0, last = 0;
        while (i < n) {
            last = i;
            i += IsCp932LeadByte(data[i]) ? 2 : 1;
        }
        if (i > n) n = last;
    }
    std::string converted;
    return Cp932ToUtf8(std::string(reinterpret_cast<const char*>(data), n), converted)
               ? TTextKind::kCp932
               : TTextKind::kBytes;
}

bool ByteIsPrintable(std::uint8_t value, TTextKind kind) {
    if (value >= 0x20 && value <= 0x7E) return true;
    return kind == TTextKind::kCp932 && value >= 0xA1 && value <= 0xDF;
}

std::string ByteLabel(std::uint8_t value, TTextKind kind) {
    std::string out;
    if (value == 0x20) {
        AppendUtf8(out, 0x2423); // OPEN BOX, the visible blank
    } else if (value > 0x20 && value <= 0x7E) {
        out += static_cast<char>(value);
    } else if (kind == TTextKind::kCp932 && value >= 0xA1 && value <= 0xDF) {
        // The two ranges run in parallel: 0xB1 is 0x10 past 0xA1 and gives U+FF71.
        AppendUtf8(out, 0xFF61 + (value - 0xA1u)); // half-width katakana
    } else {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(value));
        out = hex;
    }
    return out;
}

} // namespace cps::views
