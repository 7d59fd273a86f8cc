// The tool's progress line: nothing for the first second, then one line rewritten in place at
// most five times a second, erased at the end; percentages from the coders, the input or both;
// the ratio once output exists; the thread's current line; nothing off a terminal or with -q.
#include "cli/messages.h"
#include "cli/progress_line.h"
#include "cps/huffman.h"
#include "support/stream_util.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <sstream>

namespace cps::cli {
namespace {

using namespace std::chrono_literals;

struct TFakeClock {
    std::chrono::steady_clock::time_point Now{};
    TProgressLine::TClock Get() {
        return [this] { return Now; };
    }
};

TEST(ProgressLine, DrawsAfterASecondAtAGentlePaceAndErasesItself) {
    TFakeClock clock;
    std::ostringstream out;
    {
        TProgressLine line("big.log", 10000000, true, out, clock.Get());
        clock.Now += 900ms;
        line.InputRead(4000000);
        EXPECT_EQ(out.str(), ""); // short work shows nothing
        clock.Now += 350ms;       // 1.25 s: 5 MB read
        line.InputRead(5000000);
        EXPECT_EQ(out.str(), "\r\033[Kcps: big.log: 50%  4.0 MB/s");
        clock.Now += 100ms;
        line.OnProgress(6000, 10000);
        EXPECT_EQ(out.str().size(), std::string("\r\033[Kcps: big.log: 50%  4.0 MB/s").size());
        clock.Now += 150ms; // 1.5 s, 6 MB, 2.1 MB written
        line.OutputWritten(2100000);
        line.OnProgress(6000, 10000);
        EXPECT_EQ(line.Text(), "cps: big.log: 60%  4.0 MB/s  ratio 35.0%");
        EXPECT_NE(out.str().find("\r\033[Kcps: big.log: 60%  4.0 MB/s  ratio 35.0%"),
                  std::string::npos);
        // Once a coder has reported, its figure counts, not the bytes read ahead of it.
        line.InputRead(9000000);
        EXPECT_EQ(line.Text(), "cps: big.log: 60%  4.0 MB/s  ratio 35.0%");
        EXPECT_EQ(TProgressLine::Current(), &line);
    }
    EXPECT_EQ(out.str().substr(out.str().size() - 4), "\r\033[K");
    EXPECT_EQ(TProgressLine::Current(), nullptr);
}

// TERM=dumb: "\r" and blanks only, a shorter line blanking what the longer one left.
TEST(ProgressLine, PlainTerminalGetsNoEscapeSequences) {
    TFakeClock clock;
    std::ostringstream out;
    {
        TProgressLine line("big.log", 10000000, true, out, clock.Get());
        line.SetPlainTerminal(true);
        clock.Now += 1250ms;
        line.OutputWritten(2100000);
        line.InputRead(5000000);
        EXPECT_EQ(out.str(), "\rcps: big.log: 50%  4.0 MB/s  ratio 42.0%");
        clock.Now += 250ms;
        line.OutputWritten(0); // no ratio: a shorter line
        line.InputRead(6000000);
        EXPECT_EQ(out.str().substr(41), "\rcps: big.log: 60%  4.0 MB/s" + std::string(13, ' '));
    }
    EXPECT_EQ(out.str().find('\033'), std::string::npos) << out.str();
    EXPECT_EQ(out.str().substr(out.str().size() - 42), "\r" + std::string(40, ' ') + "\r");
}

TEST(ProgressLine, TextsForEveryKindOfRun) {
    TFakeClock clock;
    std::ostringstream out;
    const auto at = [&](TProgressLine& line, std::chrono::milliseconds t) {
        clock.Now = std::chrono::steady_clock::time_point{} + t;
        return line.Text();
    };
    // A pipe: no total, bytes instead of a percentage.
    TProgressLine pipe("-", 0, true, out, clock.Get());
    pipe.InputRead(3000000);
    EXPECT_EQ(at(pipe, 2000ms), "cps: -: 3.0 MB  1.5 MB/s");
    // Decoding: the ratio is input / output; the coder's total fills in a missing one.
    TProgressLine decode("x.enc", 0, false, out, clock.Get());
    decode.OnProgress(300000, 1000000);
    decode.OutputWritten(1000000);
    EXPECT_EQ(at(decode, 1000ms), "cps: x.enc: 30%  0.0 MB/s  ratio 30.0%");
    // Only a frame's header written (a whole-stream coder writes at its end): no ratio yet.
    TProgressLine framed("y", 10000000, true, out, clock.Get());
    framed.OutputWritten(57);
    framed.InputRead(5000000);
    EXPECT_EQ(at(framed, 1000ms), "cps: y: 50%  0.0 MB/s");
    // A chained coder's second half continues the first; a long name is cut on a character.
    TProgressLine chained(std::string(30, 'a') + "日本語のとても長い名前.txt", 1000, true, out,
                          clock.Get());
    chained.OnProgress(1 << 20, 2 << 20);
    chained.SetDetail("3/9");
    const std::string text = at(chained, 1000ms);
    EXPECT_EQ(text.rfind("cps: " + std::string(30, 'a') + "日本...: 50%", 0), 0u) << text;
    // An archive: the ratio of the entries done, while the bytes run on inside the next one.
    TProgressLine archive("storing", 1000, true, out, clock.Get());
    archive.RatioOf(400, 100);
    archive.InputRead(700);
    EXPECT_EQ(at(archive, 1000ms), "cps: storing: 70%  0.0 MB/s  ratio 25.0%");
}

TEST(ProgressLine, CodersReportThroughTheCurrentLine) {
    TFakeClock clock;
    std::ostringstream out;
    const testing::Bytes input = testing::MakeData(testing::DataKind::Text, 1 << 20, 41);
    TProgressLine line("in", static_cast<std::int64_t>(input.size()), true, out, clock.Get());
    clock.Now += 2s;
    THuffman huffman;
    {
        TCoderProgress progress(huffman, 1, 2); // the second half of a chained run
        EXPECT_NE(huffman.Observer(), nullptr);
        testing::EncodeBytes(huffman, input);
    }
    EXPECT_EQ(huffman.Observer(), nullptr);
    // The last report came in the second half: past 50%.
    const std::string shown = out.str();
    const std::size_t last = shown.rfind("cps: in: ");
    ASSERT_NE(last, std::string::npos) << shown;
    EXPECT_GE(std::stoi(shown.substr(last + 9)), 50);
}

TEST(ProgressLine, NothingOffATerminalOrWhenQuiet) {
    // The tests' standard error is no terminal.
    EXPECT_FALSE(TProgressLine::ShouldShow());
    SetVerbosity(-1);
    EXPECT_FALSE(TProgressLine::ShouldShow());
    SetVerbosity(0);
    // Without a current line a coder gets no observer.
    THuffman huffman;
    TCoderProgress progress(huffman);
    EXPECT_EQ(huffman.Observer(), nullptr);
}

} // namespace
} // namespace cps::cli
