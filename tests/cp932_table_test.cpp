// The table-driven code page 932 conversion (the WebAssembly build's) against glibc's iconv
// (the native one): the same answer and the same bytes for every character in both directions,
// for every one- and two-byte code, and for malformed and mixed texts.
#include "platform/cp932.h"
#include "platform/cp932_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace cps {
namespace {

// Compares two converters by feeding both the same string and requiring equal success flags and,
// on success, equal bytes. Utf8Of builds the UTF-8 input for the character sweep; the two
// ExpectSame helpers do the comparing, one per direction. No expected bytes are written down, so
// an error common to both converters would pass.
std::string Utf8Of(std::uint32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+3042 becomes E3 81 82: the top 4 bits, then two groups of 6. Surrogates are not
        // rejected here, so the caller must skip them.
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// A fatal assertion leaves only this helper, so loops wrap the call in ASSERT_NO_FATAL_FAILURE to
// stop at the first mismatch.
void ExpectSameToCp932(const std::string& utf8) {
    std::string byIconv, byTable;
    const bool a = Utf8ToCp932(utf8, byIconv);
    const bool b = Utf8ToCp932ByTable(utf8, byTable);
    ASSERT_EQ(a, b) << "UTF-8 text of " << utf8.size() << " bytes";
    // After a refusal the output strings are not compared, so their contents may differ.
    if (a) {
        ASSERT_EQ(byIconv, byTable);
    }
}

void ExpectSameToUtf8(const std::string& cp932) {
    std::string byIconv, byTable;
    const bool a = Cp932ToUtf8(cp932, byIconv);
    const bool b = Cp932ToUtf8ByTable(cp932, byTable);
    ASSERT_EQ(a, b) << "code page 932 text of " << cp932.size() << " bytes";
    if (a) {
        ASSERT_EQ(byIconv, byTable);
    }
}

TEST(Cp932Table, EveryCharacterEncodesAsIconvDoes) {
    for (std::uint32_t c = 1; c < 0x10000; ++c) {
        // Surrogates have no valid UTF-8 form; one is tried as malformed input in the last test.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        ASSERT_NO_FATAL_FAILURE(ExpectSameToCp932(Utf8Of(c))) << "U+" << std::hex << c;
    }
    ExpectSameToCp932(Utf8Of(0x1F600)); // beyond the BMP: no code
    ExpectSameToCp932("1 時間 2 分 3.456 秒 ～〜−①髙ｱ");
}

TEST(Cp932Table, EveryCodeDecodesAsIconvDoes) {
    // A lead byte on its own is covered here as a cut-off character.
    for (int b = 1; b < 256; ++b)
        ASSERT_NO_FATAL_FAILURE(ExpectSameToUtf8(std::string(1, static_cast<char>(b)))) << b;
    // The letters on both sides reveal a converter that consumes too many or too few bytes. The
    // braced list keeps a zero trail byte inside the string.
    for (int lead = 0x80; lead < 256; ++lead)
        for (int trail = 0; trail < 256; ++trail)
            ASSERT_NO_FATAL_FAILURE(ExpectSameToUtf8(
                std::string{'a', static_cast<char>(lead), static_cast<char>(trail), 'b'}))
                << lead << " " << trail;
}

TEST(Cp932Table, MalformedTextsFailAsInIconv) {
    for (const std::string& utf8 :
         {std::string("\xC0\xAF"), std::string("\xE0\x80\xAF"), std::string("\xED\xA0\x80"),
          std::string("\xE3\x81"), std::string("a\x80"), std::string("\xF5\x80\x80\x80"),
          std::string("\xFF"), std::string("")})
        ExpectSameToCp932(utf8);
    for (const std::string& cp932 : {std::string("\x82"), std::string("abc\x81"), std::string("")})
        ExpectSameToUtf8(cp932);
    // Random mixtures of ASCII, kana, kanji and stray bytes, both ways.
    const unsigned seed = 932;
    // The fixed seed makes a reported run number reproducible.
    std::mt19937 random(seed);
    // Neighbouring pieces can join: E6 followed by 82 A0 is one valid three-byte UTF-8 character.
    const std::string pieces[] = {
        "a",    "\\",   "~",        "\xEF\xBD\xB1", "\xE6\x97\xA5", "\xE3\x80\x9C",
        "\x80", "\xE6", "\x82\xA0", "\xA1",         "\xFD"};
    for (int run = 0; run < 2000; ++run) {
        std::string text;
        // Counting down to zero inclusive gives 1 to 8 pieces, so the text is never empty.
        for (int k = static_cast<int>(random() % 8); k >= 0; --k)
            text += pieces[random() % std::size(pieces)];
        ASSERT_NO_FATAL_FAILURE(ExpectSameToCp932(text)) << "seed " << seed << " run " << run;
        ASSERT_NO_FATAL_FAILURE(ExpectSameToUtf8(text)) << "seed " << seed << " run " << run;
    }
}

} // namespace
} // namespace cps
