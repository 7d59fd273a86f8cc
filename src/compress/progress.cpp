// The observer's out-of-line pieces: the check the coders call, the flag and the slice.
#include "cps/progress.h"

namespace cps {

TProgressObserver::~TProgressObserver() = default;

void CheckProgress(TProgressObserver* observer, std::int64_t done, std::int64_t total) {
    if (observer == nullptr) return;
    observer->OnProgress(done, total);
    if (observer->CancelRequested()) throw ECancelled();
}

void TProgressFlag::Reset() {
    Done_.store(0, std::memory_order_relaxed);
    Total_.store(0, std::memory_order_relaxed);
    Cancel_.store(false, std::memory_order_relaxed);
}

double TProgressFlag::Fraction() const {
    const std::int64_t total = Total();
    if (total <= 0) return 0.0;
    const double f = static_cast<double>(Done()) / static_cast<double>(total);
    return f < 0.0 ? 0.0 : f > 1.0 ? 1.0 : f;
}

void TProgressSlice::OnProgress(std::int64_t done, std::int64_t total) {
    if (Outer_ == nullptr) return;
    std::int64_t part = 0;
    if (total > 0 && done > 0) {
        // done x width / total without overflowing for inputs of many GiB.
        part = static_cast<std::int64_t>(static_cast<double>(done) / static_cast<double>(total) *
                                         static_cast<double>(Width_));
        if (part > Width_) part = Width_;
    }
    Outer_->OnProgress(From_ + part, OuterTotal_);
}

} // namespace cps
