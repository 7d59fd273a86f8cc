// The one line of progress a long run shows on standard error while it works:
//
//     cps: big.log: 42%  31.5 MB/s  ratio 35.2%
//
// rewritten in place ("\r", then the terminal's erase-to-end-of-line, or blanks on a terminal
// without it: TERM=dumb) and erased when the file is done, so nothing of it stays in the terminal's
// scroll-back. It appears only when standard error is a terminal, the run was not asked to be quiet
// (-q), and the file has taken more than about a second; a run whose standard error is a file or a
// pipe gets nothing.
//
// It hears of the work from three sides, whichever the code path has: the coders (it is a
// TProgressObserver: input bytes done out of their total), the input (bytes read, for the
// drivers that read as they go) and the output (bytes written, for the ratio). While a line
// exists it is the current one of its thread (Current), so that the input, the output and the
// coders made deep inside a command find it without being handed it.
#pragma once

#include "cps/progress.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace cps::cli {

class TProgressLine : public TProgressObserver {
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;

    // A line for `name` (a file's shown name) over `total` input bytes (0 or less: unknown),
    // `encoding` for the ratio's direction (output / input when encoding, input / output when
    // decoding). Shown on standard error when ShouldShow(). The test form writes to `out` with
    // the clock given.
    TProgressLine(const std::string& name, std::int64_t total, bool encoding);
    TProgressLine(const std::string& name, std::int64_t total, bool encoding, std::ostream& out,
                  TClock clock);
    ~TProgressLine() override;
    TProgressLine(const TProgressLine&) = delete;
    TProgressLine& operator=(const TProgressLine&) = delete;

    // True when standard error is a terminal and the run is not quiet.
    static bool ShouldShow();
    // True unless TERM is unset, empty or "dumb": a terminal that knows the erase sequence.
    // On any other the line is drawn with "\r" and blanks only.
    static bool TerminalCanErase();
    // Draws without escape sequences (the default line asks TerminalCanErase).
    void SetPlainTerminal(bool plain) { Plain_ = plain; }
    // The line of the file this thread is working on, or null.
    static TProgressLine* Current();

    // A coder's report; the total it gives replaces the line's when the line has none.
    void OnProgress(std::int64_t done, std::int64_t total) override;
    // Never: stopping a command is the terminal's business (Ctrl+C).
    bool CancelRequested() override { return false; }
    // Bytes read from the input and written to the output so far.
    void InputRead(std::int64_t bytes);
    // The whole input has been read at once (`bytes` in all): the total, when none was known.
    void InputComplete(std::int64_t bytes);
    void OutputWritten(std::int64_t bytes);
    // The ratio from these two counts instead (the entries of an archive done so far, while
    // the bytes done run on inside the next one).
    void RatioOf(std::int64_t input, std::int64_t output);
    // Text shown after the name (the archive's current entry).
    void SetDetail(const std::string& detail);

    // Erases the line if it is shown (before another message goes to standard error).
    void Erase();

    // The text the line would show now (without the "\r" and the erase).
    std::string Text() const;

private:
    void Update();

    std::string Name_;
    std::string Detail_;
    std::int64_t Total_;
    bool Encoding_;
    std::ostream* Out_;
    TClock Clock_;
    std::chrono::steady_clock::time_point Start_;
    std::chrono::steady_clock::time_point LastDrawn_{};
    // Input bytes done: as the coders report them once one has (a whole-stream coder runs only
    // after its input was read in full), else as read.
    std::int64_t Done() const;
    std::int64_t CoderDone_ = -1;
    std::int64_t InputDone_ = 0;
    std::int64_t Written_ = 0;
    std::int64_t RatioInput_ = -1; // RatioOf's input; -1: the bytes done
    bool Shown_ = false;
    bool Plain_ = false;
    std::size_t ShownColumns_ = 0; // of the line drawn last, for blanking it on a plain terminal
    TProgressLine* Outer_;
};

// Points a coder's observer at the current line for as long as it lives; `part` of `parts`
// when one run drives several coders one after another (the chained coders).
class TCoderProgress {
public:
    template <class Coder>
    explicit TCoderProgress(Coder& coder, int part = 0, int parts = 1)
        : Attach_([&coder](TProgressObserver* o) { coder.SetObserver(o); }),
          Slice_(TProgressLine::Current(), part * kUnit, kUnit, parts * kUnit) {
        if (TProgressLine::Current() != nullptr) Attach_(&Slice_);
    }
    ~TCoderProgress() { Attach_(nullptr); }
    TCoderProgress(const TCoderProgress&) = delete;
    TCoderProgress& operator=(const TCoderProgress&) = delete;

private:
    static constexpr std::int64_t kUnit = 1 << 20;
    std::function<void(TProgressObserver*)> Attach_;
    TProgressSlice Slice_;
};

// coder.Encode() and coder.Decode() with the coder reporting to the current line.
template <class Coder> void EncodeWithProgress(Coder& coder, int part = 0, int parts = 1) {
    const TCoderProgress progress(coder, part, parts);
    coder.Encode();
}
template <class Coder> void DecodeWithProgress(Coder& coder, int part = 0, int parts = 1) {
    const TCoderProgress progress(coder, part, parts);
    coder.Decode();
}

} // namespace cps::cli
