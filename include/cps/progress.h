// Progress and cancellation of long runs. A front end (the window, the cps tool) hands a coder
// or the archiver a TProgressObserver; the coder reports the bytes of its input done out of
// the total at a coarse step (about every kProgressStep bytes, at the edges of its loops, never
// per byte) and, at the same moments, asks whether to stop. A stop raises ECancelled, which
// leaves the coder's streams in no particular state: Clear (or the next Encode or Decode,
// which start afresh) makes it usable again, and it then writes the same bytes as ever.
//
// Without an observer (the default) a coder never calls out and its loops are unchanged.
//
// ECancelled is not a cps::Exception on purpose: the places that turn a coder's failures into
// counts or messages (the archiver's entries, the tool's per-file errors) catch Exception, and
// a stop asked for by the user must pass through them to the front end that asked.
#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>

namespace cps {
#pragma GCC visibility push(default) // the library's public interface

class ECancelled : public std::runtime_error {
public:
    ECancelled() : std::runtime_error("Cancelled") {}
};

// Bytes of input between two reports of a coder.
constexpr std::int64_t kProgressStep = 256 * 1024;

class TProgressObserver {
public:
    virtual ~TProgressObserver();
    // `done` bytes of the run's input out of `total` (0 when the total is not known, as for
    // a stream read from a pipe). Called on the thread that runs the coder.
    virtual void OnProgress(std::int64_t done, std::int64_t total) = 0;
    // Asked right after each OnProgress; true stops the run with ECancelled.
    virtual bool CancelRequested() = 0;
};

// Reports to `observer` (nothing when it is null) and raises ECancelled when it asks to stop.
void CheckProgress(TProgressObserver* observer, std::int64_t done, std::int64_t total);

// An observer that keeps the last report and a stop flag in atomics, for a front end that runs
// the coder on a worker thread and looks at both from another one.
class TProgressFlag : public TProgressObserver {
public:
    void OnProgress(std::int64_t done, std::int64_t total) override {
        Done_.store(done, std::memory_order_relaxed);
        Total_.store(total, std::memory_order_relaxed);
    }
    bool CancelRequested() override { return Cancel_.load(std::memory_order_relaxed); }

    void Cancel() { Cancel_.store(true, std::memory_order_relaxed); }
    void Reset();
    std::int64_t Done() const { return Done_.load(std::memory_order_relaxed); }
    std::int64_t Total() const { return Total_.load(std::memory_order_relaxed); }
    // Done out of Total as 0 .. 1 (0 while the total is unknown).
    double Fraction() const;

private:
    std::atomic<std::int64_t> Done_{0};
    std::atomic<std::int64_t> Total_{0};
    std::atomic<bool> Cancel_{false};
};

// A part of a larger run: the inner run's `done` of `total` maps proportionally onto `width`
// bytes starting at `from` of the outer run's `outerTotal` (an archive's files one after
// another, a round trip's encoding and decoding). Stops when the outer observer says so.
class TProgressSlice : public TProgressObserver {
public:
    TProgressSlice(TProgressObserver* outer, std::int64_t from, std::int64_t width,
                   std::int64_t outerTotal)
        : Outer_(outer), From_(from), Width_(width), OuterTotal_(outerTotal) {}
    void OnProgress(std::int64_t done, std::int64_t total) override;
    bool CancelRequested() override { return Outer_ != nullptr && Outer_->CancelRequested(); }

private:
    TProgressObserver* Outer_;
    std::int64_t From_, Width_, OuterTotal_;
};

#pragma GCC visibility pop
} // namespace cps
