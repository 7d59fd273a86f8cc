// Labels of byte values for the drawn views: a byte as the character it stands for when that is
// printable, else as two hexadecimal digits. Text written in code page 932 shows its single-byte
// katakana as text (a double-byte character spans two leaves of a byte tree, so its lead and
// trail bytes stay hexadecimal). Labels are UTF-8 and never hold a control character, so any
// byte value can go into an SVG or a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cps::views {

enum class TTextKind {
    kBytes, // no particular text: printable ASCII as characters, everything else hex
    kCp932, // code page 932 text: also 0xA1-0xDF as half-width katakana
};

// kCp932 when the bytes (the first 64 KiB of them) are valid code page 932 text that holds at
// least one byte of 0x80 or above and is not valid UTF-8; else kBytes.
TTextKind GuessTextKind(const std::uint8_t* data, std::size_t size);

// "A", "~", "ｱ" (with kCp932), "␣" for the blank, else "0A", "FF".
std::string ByteLabel(std::uint8_t value, TTextKind kind);

// True when ByteLabel gives the character itself rather than hex digits.
bool ByteIsPrintable(std::uint8_t value, TTextKind kind);

} // namespace cps::views
