// The tool's message helpers in process: the elapsed-time text in English and, with the
// Japanese catalogue of the build, exactly the program's own Japanese text; file messages; the
// display width that pads the tool's tables.
#include "cli/display_width.h"
#include "cli/i18n.h"
#include "cli/messages.h"
#include "cps/common.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace cps {
namespace {

using cli::ElapsedMessage;

const std::uint32_t kTimes[] = {0, 7, 1234, 59999, 61234, 3600000, 3723456, 4294967295u};

void UseLanguage(const char* language) {
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::setenv("LANGUAGE", language, 1);
    cli::InitLocale();
}

TEST(CliMessagesTest, ElapsedTimeInEnglish) {
    UseLanguage("");
    const std::pair<std::uint32_t, const char*> cases[] = {{0, "0.000 s"},
                                                           {1234, "1.234 s"},
                                                           {61234, "1 min 1.234 s"},
                                                           {3600000, "1 h 0.000 s"},
                                                           {3723456, "1 h 2 min 3.456 s"}};
    for (const auto& [t, text] : cases) EXPECT_EQ(ElapsedMessage(t), text) << t;
}

TEST(CliMessagesTest, ElapsedTimeInJapaneseIsTheProgramsOwnText) {
    UseLanguage("ja");
    if (std::string(cli::Tr("(standard input)")) == "(standard input)")
        GTEST_SKIP() << "the Japanese catalogue is not built beside this test";
    for (std::uint32_t t : kTimes) EXPECT_EQ(ElapsedMessage(t), ElapsedTimeText(t)) << t;
    const std::string message = cli::SystemMessage(cli::Tr("%s: cannot open: %s"), "-", ENOENT);
    EXPECT_EQ(message.rfind("ファイル (標準入力) は開けません: ", 0), 0u) << message;
    UseLanguage("");
}

// Columns on a terminal: wide and fullwidth characters take two, combining marks none, the
// rest (ASCII, halfwidth kana, the ambiguous "∞") one; a broken UTF-8 byte one.
TEST(CliMessagesTest, DisplayWidthCountsTerminalColumns) {
    const std::pair<const char*, std::size_t> cases[] = {
        {"", 0},
        {"ratio", 5},
        {"\xE2\x88\x9E%", 2},                        // ∞% (East Asian Width A)
        {"\xE5\x9C\xA7\xE7\xB8\xAE\xE7\x8E\x87", 6}, // 圧縮率 (W)
        {"\xEF\xBD\xB1", 1},                         // ｱ, halfwidth katakana (H)
        {"\xEF\xBC\xA1", 2},                         // Ａ, fullwidth Latin (F)
        {"\xE3\x80\x80", 2},                         // the ideographic space (F)
        {"e\xCC\x81", 1},                            // e and a combining acute accent
        {"\xF0\x9F\x98\x80", 2},                     // an emoji (W)
        {"\xF0\xA0\x80\x80", 2},                     // U+20000, a supplementary ideograph
        {"\xEA\xB0\x80", 2},                         // a Hangul syllable
        {"\xFF", 1},                                 // no UTF-8 lead byte
        {"\xE3\x81", 2},                             // a cut sequence: each byte one
        {"\xC0\xAF", 2},                             // an overlong "/"
        {"\xED\xA0\x80", 3},                         // a surrogate
        {"a\xE3\x81\x82"
         "b",
         4}, // aあb
    };
    for (const auto& [text, columns] : cases) EXPECT_EQ(cli::DisplayWidth(text), columns) << text;
}

// Cells are padded to their column by width; ASCII exactly as printf pads it.
TEST(CliMessagesTest, PadCellPadsByDisplayWidthAndAsciiAsPrintf) {
    using cli::PadCell;
    using cli::TAlign;
    EXPECT_EQ(PadCell("\xE5\x9C\xA7\xE7\xB8\xAE\xE7\x8E\x87", 7, TAlign::Right),
              " \xE5\x9C\xA7\xE7\xB8\xAE\xE7\x8E\x87");
    EXPECT_EQ(PadCell("\xE5\x90\x8D\xE5\x89\x8D", 8), "\xE5\x90\x8D\xE5\x89\x8D    "); // 名前
    EXPECT_EQ(PadCell("\xE2\x88\x9E%", 7, TAlign::Right), "     \xE2\x88\x9E%");
    for (const char* text : {"", "a", "coder", "0b598800", "2027-01-03 02:25:22", "far too long"}) {
        for (const int width : {0, 1, 5, 8, 12, 19}) {
            char left[64], right[64];
            std::snprintf(left, sizeof left, "%-*s", width, text);
            std::snprintf(right, sizeof right, "%*s", width, text);
            EXPECT_EQ(PadCell(text, static_cast<std::size_t>(width)), left) << text << width;
            EXPECT_EQ(PadCell(text, static_cast<std::size_t>(width), TAlign::Right), right)
                << text << width;
        }
    }
}

} // namespace
} // namespace cps
