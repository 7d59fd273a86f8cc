// The tool's message helpers in process: the elapsed-time text in English and, with the
// Japanese catalogue of the build, exactly the program's own Japanese text; file messages.
#include "cli/i18n.h"
#include "cli/messages.h"
#include "cps/common.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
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

} // namespace
} // namespace cps
