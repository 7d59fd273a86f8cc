// Code page 932 (Japanese Shift-JIS as Windows writes it) at the program's boundaries. Inside,
// text is UTF-8; archive entry names and byte-counted cuts of display texts are code page 932.
// Every conversion goes through these routines (glibc's iconv "CP932").
#pragma once

#include <cstdint>
#include <string>

namespace cps {

// UTF-8 to code page 932. Returns false (and leaves `out` unspecified) when the text holds a
// character code page 932 cannot write, or is not valid UTF-8.
bool Utf8ToCp932(const std::string& utf8, std::string& out);
// Code page 932 to UTF-8. Returns false when the bytes are no valid code page 932 text.
bool Cp932ToUtf8(const std::string& cp932, std::string& out);

// The first byte of a double-byte character (0x81-0x9F, 0xE0-0xFC).
inline bool IsCp932LeadByte(std::uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Appends code point `c` (at most U+10FFFF) to `out` as UTF-8.
inline void AppendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace cps
