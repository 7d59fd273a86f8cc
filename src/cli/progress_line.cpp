// TProgressLine: when to draw (after a second, then five times a second), what to draw, and
// the thread's current line.
#include "cli/progress_line.h"

#include "cli/display_width.h"
#include "cli/i18n.h"
#include "cli/messages.h"
#include "cps/errors.h"
#include "frame/run_texts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <unistd.h>

namespace cps::cli {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kQuietStart{1000}; // work shorter than this shows nothing
constexpr milliseconds kRedraw{200};
constexpr std::int64_t kLeastOutputForRatio = 4096;
constexpr std::size_t kLongestName = 40; // bytes of the name shown, so the line fits a terminal

const char* const kErase = "\r\033[K";

// The innermost line of this thread. Lines nest: a new one keeps the former here in Outer_ and its
// destructor puts that back, so they must end in the reverse order of their creation, on the
// thread that made them.
thread_local TProgressLine* current = nullptr;

// The name cut to kLongestName bytes on a character boundary, "..." marking the cut.
std::string Shortened(const std::string& name) {
    if (name.size() <= kLongestName) return name;
    // Three bytes are kept for the dots. A 50-byte name is cut at byte 37; if that byte continues
    // a UTF-8 character, the cut moves back to the character's first byte, which drops the
    // character whole.
    std::size_t cut = kLongestName - 3;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut) + "...";
}

} // namespace

TProgressLine::TProgressLine(const std::string& name, std::int64_t total, bool encoding)
    : TProgressLine(name, total, encoding, std::cerr,
                    [] { return std::chrono::steady_clock::now(); }) {
    // A hidden line is still the thread's current one and keeps counting; the null stream only
    // makes Update and Erase draw nothing.
    if (!ShouldShow()) Out_ = nullptr;
    Plain_ = !TerminalCanErase();
}

// Start_ reads the member Clock_, which must therefore stay declared before it; the parameter has
// been moved from by then.
TProgressLine::TProgressLine(const std::string& name, std::int64_t total, bool encoding,
                             std::ostream& out, TClock clock)
    : Name_(name), Total_(total > 0 ? total : 0), Encoding_(encoding), Out_(&out),
      Clock_(std::move(clock)), Start_(Clock_()), Outer_(current) {
    current = this;
}

TProgressLine::~TProgressLine() {
    Erase();
    current = Outer_;
}

bool TProgressLine::TerminalCanErase() {
    const char* term = std::getenv("TERM");
    return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

bool TProgressLine::ShouldShow() {
    return Verbosity() >= 0 && ::isatty(2) != 0;
}

TProgressLine* TProgressLine::Current() {
    return current;
}

// A coder may count in units of its own, so its share is scaled to the line's total: 50 of 200 on
// a line of 1000 bytes gives 250. With no total known, the coder's is adopted and its count taken
// as it is.
void TProgressLine::OnProgress(std::int64_t done, std::int64_t total) {
    std::int64_t bytes = done;
    if (total > 0) {
        if (Total_ > 0)
            bytes =
                static_cast<std::int64_t>(static_cast<double>(done) / static_cast<double>(total) *
                                          static_cast<double>(Total_));
        else
            Total_ = total;
    }
    // The count never goes back. It starts at -1, so even a report of 0 makes Done follow the
    // coder instead of the bytes read.
    if (bytes > CoderDone_) CoderDone_ = bytes;
    Update();
}

void TProgressLine::InputRead(std::int64_t bytes) {
    InputDone_ = bytes;
    Update();
}

std::int64_t TProgressLine::Done() const {
    return CoderDone_ >= 0 ? CoderDone_ : InputDone_;
}

void TProgressLine::InputComplete(std::int64_t bytes) {
    if (Total_ <= 0) Total_ = bytes;
}

// Only stores the count; the next report of input or coder progress draws it.
void TProgressLine::OutputWritten(std::int64_t bytes) {
    Written_ = bytes;
}

void TProgressLine::RatioOf(std::int64_t input, std::int64_t output) {
    RatioInput_ = input;
    Written_ = output;
}

void TProgressLine::SetDetail(const std::string& detail) {
    Detail_ = detail;
}

void TProgressLine::Erase() {
    if (Shown_ && Out_ != nullptr) {
        if (Plain_) {
            *Out_ << '\r' << std::string(ShownColumns_, ' ') << '\r' << std::flush;
        } else {
            *Out_ << kErase << std::flush;
        }
    }
    // The next Update may then draw at once, without waiting for the redraw interval.
    Shown_ = false;
}

std::string TProgressLine::Text() const {
    const std::string head = Shortened(Detail_.empty() ? Name_ : Name_ + " " + Detail_);
    const double seconds = std::chrono::duration<double>(Clock_() - Start_).count();
    const std::int64_t done = Done();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds / 1e6 : 0.0;
    const std::int64_t in = RatioInput_ >= 0 ? RatioInput_ : done;
    // A frame's header is written before a whole-stream coder's output: no ratio from it (an
    // archive's ratio counts whole entries).
    const bool withRatio =
        (RatioInput_ >= 0 ? Written_ > 0 : Written_ >= kLeastOutputForRatio) && in > 0;
    // The encoded size goes first: the output when encoding, the input when decoding.
    const std::string ratio = Encoding_ ? ShownRatio(Written_, in) : ShownRatio(in, Written_);
    if (Total_ > 0) {
        // Capped, since an input may yield more bytes than the total announced.
        const int percent = static_cast<int>(std::min<std::int64_t>(100, done * 100 / Total_));
        return withRatio ? Format(Tr("cps: %s: %d%%  %.1f MB/s  ratio %s%%"), head.c_str(), percent,
                                  rate, ratio.c_str())
                         : Format(Tr("cps: %s: %d%%  %.1f MB/s"), head.c_str(), percent, rate);
    }
    const double megabytes = static_cast<double>(done) / 1e6;
    return withRatio ? Format(Tr("cps: %s: %.1f MB  %.1f MB/s  ratio %s%%"), head.c_str(),
                              megabytes, rate, ratio.c_str())
                     : Format(Tr("cps: %s: %.1f MB  %.1f MB/s"), head.c_str(), megabytes, rate);
}

// Runs only when a report comes in, there is no timer. Reports at 0.9, 1.0, 1.1 and 1.2 seconds
// draw at 1.0 and 1.2.
void TProgressLine::Update() {
    if (Out_ == nullptr) return;
    const auto now = Clock_();
    if (now - Start_ < kQuietStart) return;
    if (Shown_ && now - LastDrawn_ < kRedraw) return;
    const std::string text = Text();
    if (Plain_) {
        // Blanks over what the longer line before left on the right.
        const std::size_t columns = DisplayWidth(text);
        *Out_ << '\r' << text;
        if (columns < ShownColumns_) *Out_ << std::string(ShownColumns_ - columns, ' ');
        *Out_ << std::flush;
        // Stays at the widest line so far: after 60 columns, a line of 55 gets 5 blanks and Erase
        // still clears 60.
        ShownColumns_ = std::max(columns, ShownColumns_);
    } else {
        *Out_ << kErase << text << std::flush;
    }
    Shown_ = true;
    LastDrawn_ = now;
}

} // namespace cps::cli
